// pixel-probe: checks colours at given places of a PNG screenshot, for the demo checks of the
// test guest of scripts/gpu-vm (one process for all probes of a picture: under emulation every
// program start counts).
//
//     pixel-probe [--tolerance N] [--origin R,G,B] PICTURE.png < probes
//
// Each probe line is "LABEL X Y R G B" (# starts a comment). With --origin, the first pixel of
// that colour, row by row from the top, is the origin the probe positions are relative to: a
// compositor places the window where it likes. A channel may differ by up to N (default 4).
//
// Prints each probe that fails and then "N of M probes match" (with the origin found); exits 0
// when all match, 1 when one does not, 2 when the picture or the probes cannot be read.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tessary/base/base.h"

using namespace tessary;

namespace {

struct Picture {
    s32 width, height;
    u8* rgba;
};

struct Colour {
    s32 red, green, blue;
};

[[noreturn]] void usage_error(const char* message) {
    log_error("pixel-probe: %", message);
    log_error("usage: pixel-probe [--tolerance N] [--origin R,G,B] PICTURE.png < probes");
    exit(2);
}

Picture read_picture(const char* path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        log_error("pixel-probe: cannot read %: %", path, image.message);
        exit(2);
    }
    image.format = PNG_FORMAT_RGBA;
    Picture picture = {s32(image.width), s32(image.height), nullptr};
    picture.rgba = static_cast<u8*>(malloc(PNG_IMAGE_SIZE(image)));
    if (!png_image_finish_read(&image, nullptr, picture.rgba, 0, nullptr)) {
        log_error("pixel-probe: cannot decode %: %", path, image.message);
        exit(2);
    }
    return picture;
}

Colour pixel(const Picture& picture, s32 x, s32 y) {
    const u8* p = picture.rgba + (s64(y) * picture.width + x) * 4;
    return {p[0], p[1], p[2]};
}

bool close_to(Colour a, Colour b, s32 tolerance) {
    return abs(a.red - b.red) <= tolerance && abs(a.green - b.green) <= tolerance && abs(a.blue - b.blue) <= tolerance;
}

bool find_colour(const Picture& picture, Colour wanted, s32* x, s32* y) {
    for (*y = 0; *y < picture.height; *y += 1) {
        for (*x = 0; *x < picture.width; *x += 1) {
            if (close_to(pixel(picture, *x, *y), wanted, 0)) return true;
        }
    }
    return false;
}

}  // namespace

int main(int argument_count, char** arguments) {
    s32 tolerance = 4;
    bool with_origin = false;
    Colour origin_colour = {};
    const char* path = nullptr;
    for (int i = 1; i < argument_count; i += 1) {
        const char* argument = arguments[i];
        if (strcmp(argument, "--tolerance") == 0 && i + 1 < argument_count) {
            tolerance = atoi(arguments[++i]);
        } else if (strcmp(argument, "--origin") == 0 && i + 1 < argument_count) {
            with_origin = true;
            if (sscanf(arguments[++i], "%d,%d,%d", &origin_colour.red, &origin_colour.green, &origin_colour.blue) != 3) {
                usage_error("--origin takes R,G,B");
            }
        } else if (!path && argument[0] != '-') {
            path = argument;
        } else {
            usage_error("unknown argument");
        }
    }
    if (!path) usage_error("no picture");
    Picture picture = read_picture(path);

    s32 origin_x = 0, origin_y = 0;
    if (with_origin && !find_colour(picture, origin_colour, &origin_x, &origin_y)) {
        log_info("pixel-probe: % has no pixel of % % %, so no origin", path, origin_colour.red, origin_colour.green,
                 origin_colour.blue);
        free(picture.rgba);
        return 1;
    }

    s32 probes = 0, matching = 0;
    char line[256];
    for (s32 number = 1; fgets(line, sizeof line, stdin); number += 1) {
        char label[128];
        s32 x = 0, y = 0;
        Colour expected = {};
        if (line[0] == '#' || strspn(line, " \t\r\n") == strlen(line)) continue;
        if (sscanf(line, "%127s %d %d %d %d %d", label, &x, &y, &expected.red, &expected.green, &expected.blue) != 6) {
            log_error("pixel-probe: probe line % is not LABEL X Y R G B", number);
            free(picture.rgba);
            return 2;
        }
        probes += 1;
        x += origin_x;
        y += origin_y;
        if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
            log_info("% at %,% is outside the % x % picture", label, x, y, picture.width, picture.height);
            continue;
        }
        Colour found = pixel(picture, x, y);
        if (close_to(found, expected, tolerance)) {
            matching += 1;
        } else {
            log_info("% at %,% is % % %, expected % % %", label, x, y, found.red, found.green, found.blue,
                     expected.red, expected.green, expected.blue);
        }
    }
    if (with_origin) {
        log_info("% of % probes match (origin %,%)", matching, probes, origin_x, origin_y);
    } else {
        log_info("% of % probes match", matching, probes);
    }
    free(picture.rgba);
    return probes > 0 && matching == probes ? 0 : 1;
}
