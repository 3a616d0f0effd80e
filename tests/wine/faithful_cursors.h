// The cursors of the faithfulness scenario, made the ways applications make
// them, in pairs that differ in one way each: colour over one mask, the hot
// spot alone, a mask turned upside down (the same sum of 16-bit words), the
// all-zero mask that browser engines give every alpha cursor, sizes up to
// 256 x 256, and an animated cursor loaded from an .ani file written here.
//
//   tint-RRGGBB         32 x 32 alpha disc of that colour; every tint has
//                       the same AND mask
//   zero-RRGGBB         32 x 32 alpha square of that colour over an all-zero
//                       mask (CreateBitmap(w, h, 1, 1, NULL))
//   monoarrow           32 x 32 monochrome arrow, black in a white rim, no
//                       inverting pixels
//   monoarrow-flipped   the same arrow upside down
//   colorN              N x N alpha cursor (alpha_cursor_pixels.h), N from 2
//                       to 256
//   ani4                four 32 x 32 alpha frames of different colours, 15
//                       jiffies each, from ani4.ani in the working folder
//   ani70               70 such frames of 6 jiffies (100 ms), from ani70.ani:
//                       more steps than a whole shape carries
#pragma once

#include "test_util.h"

// The cursor called name, or null with *known false for a name not listed
// above. hotGiven overrides the cursor's own hot spot (not for the .ani ones).
HCURSOR MakeFaithfulCursor(const std::string &name, bool hotGiven, int hotX, int hotY, bool *known);
