// The stored full-screen panel of desctidy's progress screen: 2000 cells of
// a code page 437 character and an attribute, row 1 first, column 1 first.
#pragma once

#include <array>
#include <cstdint>

#include "console_model.h"

extern const std::array<std::uint8_t, screenImageSize> PanelImage;
