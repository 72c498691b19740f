#include "platform/AppFonts.h"

void TAppFonts::Register() {
    // Tahoma is Windows' own font, there since Windows 95: nothing to register.
}
