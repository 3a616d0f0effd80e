// pointer_driver: moves the real pointer from inside Windows, with SendInput,
// as a user's mouse does. The scenarios drive the pointer through it where
// they can, so that the same moves run on a real Windows machine; under Wine
// SendInput moves the X pointer too, and every process gets the events it
// would get from a mouse. (xdotool stays where a scenario needs a hand from
// outside, such as a key into the foreground window.)
//
//   pointer_driver STEP...
//
// The steps are xdotool's: `mousemove X Y` (screen pixels) and `sleep S`
// (seconds, fractions allowed), run in order. Exits 0 when every move was
// taken, 1 when SendInput refused one, 2 on a bad step.
#include "test_util.h"

int main(int argc, char **argv) {
    if (argc < 2) Fail("usage: pointer_driver (mousemove X Y | sleep SECONDS)...");
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        if (step == "mousemove" && i + 2 < argc) {
            char *endX = nullptr, *endY = nullptr;
            const long x = std::strtol(argv[i + 1], &endX, 10), y = std::strtol(argv[i + 2], &endY, 10);
            if (*endX || *endY) Fail("mousemove %s %s: not a point", argv[i + 1], argv[i + 2]);
            if (!SendPointerTo(static_cast<int>(x), static_cast<int>(y))) {
                std::fprintf(stderr, "pointer_driver: SendInput refused the move to %ld,%ld (error %lu)\n", x, y,
                             GetLastError());
                return 1;
            }
            i += 2;
        } else if (step == "sleep" && i + 1 < argc) {
            char *end = nullptr;
            const double seconds = std::strtod(argv[i + 1], &end);
            if (*end || seconds < 0 || seconds > 60) Fail("sleep %s: not a time", argv[i + 1]);
            Sleep(static_cast<DWORD>(seconds * 1000 + 0.5));
            ++i;
        } else {
            Fail("unknown step '%s'", step.c_str());
        }
    }
    return 0;
}
