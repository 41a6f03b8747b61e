#pragma once

// What the program sets up once, before it builds its first window.
namespace AppSetup {

// Application and organisation names (they name the settings and data
// folders), the bundled fonts as the application font and the installation's
// configuration.
void prepare();

} // namespace AppSetup
