#pragma once

#include <QString>

// Which account's files the per-user stores use. The account code sets the
// id on sign-in and empties it on sign-out; the stores read it on every call.
class UserScope
{
public:
    UserScope() = delete;

    // The process-wide scope id; empty means signed out.
    static QString& mutableId();

    // The id as a folder name of the same length: ASCII letters, digits, "-"
    // and "_" stay, other ASCII becomes "_", and beyond ASCII only letters and
    // numbers stay. No id can name a path outside "users/".
    static QString folderName(const QString& id);

    // The data folder when signed out, else its "users/<folder name>".
    // Only computes the path; the stores create the folder.
    static QString userFolder();
};
