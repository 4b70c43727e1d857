#pragma once

#include <string>
#include <string_view>

#include "batch/eye.h"

namespace vorrelind::batch {

// The face letters of six face files in the order a 6 x 1 cube strip holds the faces (ffmpeg
// v360's c6x1): right, left, up, down, front, back.
inline constexpr char kFaceLetters[6] = {'r', 'l', 'u', 'd', 'f', 'b'};

// Whether a face file pattern holds "%c", the face letter's place.
bool holdsFaceLetter(std::string_view pattern);

// The pattern with every "%c" replaced by the letter; "%%" is left as it is, for a frame number's
// pattern to read ("sky_%c_%05d.exr", 'u' gives "sky_u_%05d.exr").
std::string faceFile(std::string_view pattern, char letter);

// The pattern less its face letter, for its result's default name: each "%c" goes with the
// separator ('_', '-', '.' or ' ') just before it, or else with a '_', '-' or ' ' just after it
// ("sky_%c.png", "%c_sky.png" and "sky%c.png" give "sky.png"; "sky_%c_%05d.exr" gives
// "sky_%05d.exr").
std::string withoutFaceLetter(std::string_view pattern);

// A result's name for one eye: "_L" or "_R" before the extension of the name's last part, or at
// its end when it has none ("dome_%05d.png" gives "dome_%05d_L.png"); Whole leaves it as it is.
std::string eyeName(std::string_view name, Eye eye);

}  // namespace vorrelind::batch
