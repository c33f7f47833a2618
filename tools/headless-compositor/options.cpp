// The command line. Every option also takes the form --name=value.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tools/headless-compositor/headless.h"

namespace tessary {

static const char* const usage =
    "usage: tessary-headless [options] [--run -- PROGRAM ARGS...]\n"
    "  --socket NAME            listen on $XDG_RUNTIME_DIR/NAME (default tessary-headless)\n"
    "  --without GLOBAL         do not offer GLOBAL (repeatable)\n"
    "  --version GLOBAL=N       offer GLOBAL at version N\n"
    "  --dmabuf-modifier HEX    advertise this ABGR8888 modifier (repeatable; default 0, linear)\n"
    "  --shm-formats LIST       wl_shm formats, from argb8888,xrgb8888,abgr8888 (default all three)\n"
    "  --size WxH               size of the toplevel configure (default 0x0: the client chooses)\n"
    "  --scale N                fractional scale in 120ths (default 120)\n"
    "  --buffer-scale N         wl_surface.preferred_buffer_scale (default 1)\n"
    "  --refresh HZ             frame callback rate (default 60)\n"
    "  --keymap LAYOUT[:VARIANT]  xkb layout and variant (default us)\n"
    "  --repeat RATE,DELAY      key repeat (default 25,600)\n"
    "  --script FILE            commands to run (default: standard input)\n"
    "  --trace                  log every request and event on standard output\n"
    "  --sample-client MS       every MS milliseconds, log the --run client's processor time and memory\n"
    "  --run -- PROGRAM ARGS    start the client; exit with its status once the script is done\n"
    "script commands, one per line (# starts a comment):\n"
    "  wait-frames N, sleep MS, motion X Y, button left|right|middle press|release,\n"
    "  click BUTTON X Y, axis vertical|horizontal VALUE finger|continuous|wheel,\n"
    "  axis-stop vertical|horizontal, wheel vertical|horizontal STEPS,\n"
    "  key NAME press|release, tap NAME, type TEXT,\n"
    "  preedit [TEXT [BEGIN END]], commit-text TEXT, delete-surrounding BEFORE AFTER (the input method,\n"
    "        to the focused client's enabled zwp_text_input_v3: BEGIN END are bytes into TEXT),\n"
    "  remove-capability keyboard|pointer (the device is unplugged), add-capability keyboard|pointer,\n"
    "  configure W H, scale N,\n"
    "  buffer-scale N, hide, show, close, screenshot PATH, expect-exit CODE, sample-client,\n"
    "  fault close-mid-message|close-after REQUEST|protocol-error|garbage|impossible-size|\n"
    "        unknown-object|descriptors N|keymap-invalid|keymap-huge|dmabuf-import-fails|release-idle\n"
    "        |protocol-error hostile|keymap-shrunk|keymap-pipe|keymap-socket|keymap-empty|keymap-format N\n"
    "        |keymap-without-fd|delete-id-repeats N|stall MS\n"
    "  (key names: xkb names such as AC01 or RTRN, key symbols such as Return, or evdev codes)\n"
    "  (wait-frames counts frame callbacks the client asks for: a client that draws only when\n"
    "        something changes asks for none while idle, and a wait for more never ends: sleep instead)\n";

// Never returns, because fatal prints the bad value, the option name and the usage text and ends
// the program; global_named and shm_format_named rely on this when they fall off their ends after
// calling it.
[[noreturn]] static void bad_option(String option, String value) {
    fatal("tessary-headless: invalid value '%' for %\n%", value, option, usage);
}

// Accepts only when the whole text parses in `base` and lies in [low, high]; empty text, trailing
// characters (as in "60x", where parsing stops at 'x'), a leading '+' or space, and overflow all
// go to bad_option.
static s64 integer(String option, String text, s64 low, s64 high, s32 base = 10) {
    s64 value = 0;
    auto result = std::from_chars(text.data, text.data + text.count, value, base);
    if (text.count == 0 || result.ec != std::errc() || result.ptr != text.data + text.count || value < low || value > high) {
        bad_option(option, text);
    }
    return value;
}

// A linear search of every global by its interface name in wayland_interfaces; an unknown name is
// fatal.
static Global global_named(String option, String name) {
    for (s64 i = 0; i < s64(Global::COUNT); i += 1) {
        if (wayland_interfaces[u32(global_interface(Global(i)))].name == name) return Global(i);
    }
    bad_option(option, name);
}

// Splits at the first `separator`; false when there is none.
static bool split(String text, char separator, String* before, String* after) {
    // Only the first separator splits, so "wl_seat=7" from "--version=wl_seat=7" is kept whole as
    // the value, and is then split again into "wl_seat" and "7".
    for (s64 i = 0; i < text.count; i += 1) {
        if (text.data[i] == separator) {
            *before = slice(text, 0, i);
            *after = slice(text, i + 1, text.count - i - 1);
            return true;
        }
    }
    return false;
}

// Only these three format names are accepted; anything else is fatal.
static u32 shm_format_named(String option, String name) {
    if (name == "argb8888") return u32(Wl_Shm_Format::ARGB8888);
    if (name == "xrgb8888") return WL_SHM_FORMAT_XRGB8888;
    if (name == "abgr8888") return u32(Wl_Shm_Format::ABGR8888);
    bad_option(option, name);
}

// Starts from defaults and applies the arguments left to right, so for single-valued options the
// last one given wins.
Headless_Options parse_options(int count, char** arguments) {
    Headless_Options options = {};
    // By default every global is offered, at the highest version in the wayland_interfaces table.
    for (s64 i = 0; i < s64(Global::COUNT); i += 1) {
        options.offered[i] = true;
        options.versions[i] = u32(wayland_interfaces[u32(global_interface(Global(i)))].version);
    }
    // These record whether the user gave any modifier or format list, so that the defaults are
    // added after the loop only when none was given.
    bool modifiers_given = false, formats_given = false;

    for (int i = 1; i < count; i += 1) {
        String option = string(arguments[i]), value;
        String name = option;
        // For "--size=640x480", name becomes "--size" and value "640x480"; without '=', name stays
        // the whole argument.
        bool inline_value = split(option, '=', &name, &value);
        // Takes the next argument as the value unless one came inline; the increment makes the
        // outer loop skip that argument.
        auto take_value = [&]() {
            if (inline_value) return;
            if (i + 1 >= count) fatal("tessary-headless: % needs a value\n%", name, usage);
            value = string(arguments[++i]);
        };

        if (name == "--trace") {
            options.trace = true;
        } else if (name == "--run") {
            // Everything after --run, with an optional "--" skipped, belongs to the program; the
            // break stops option parsing so the program's own flags are never read here.
            int first = i + 1;
            if (first < count && string(arguments[first]) == "--") first += 1;
            if (first >= count) fatal("tessary-headless: --run needs a program\n%", usage);
            for (int k = first; k < count; k += 1) array_add(&options.program, static_cast<const char*>(arguments[k]));
            array_add(&options.program, static_cast<const char*>(nullptr));
            options.program.count -= 1;  // the NUL entry stays behind the count, for execvp
            break;
        } else if (name == "--help") {
            log_info(usage);
            exit(0);
        } else if (name == "--socket") {
            take_value();
            // The name must be non-empty and hold no '/', since it names a socket directly under
            // the runtime directory.
            if (value.count == 0 || memchr(value.data, '/', size_t(value.count))) bad_option(name, value);
            options.socket = value;
        } else if (name == "--without") {
            take_value();
            options.offered[s64(global_named(name, value))] = false;
        } else if (name == "--version") {
            take_value();
            String global, version;
            if (!split(value, '=', &global, &version)) bad_option(name, value);
            Global which = global_named(name, global);
            // The table's version caps the request: if it lists 5, then "wl_seat=6" is rejected,
            // and 0 is always rejected.
            s64 highest = wayland_interfaces[u32(global_interface(which))].version;
            options.versions[s64(which)] = u32(integer(name, version, 1, highest));
        } else if (name == "--dmabuf-modifier") {
            take_value();
            // The first --dmabuf-modifier starts a fresh list; later ones add to it.
            if (!modifiers_given) options.dmabuf_modifiers.count = 0;
            modifiers_given = true;
            // An optional "0x" prefix is dropped; "0x" alone leaves no digits and is rejected, and
            // up to 64 bits of hex are accepted.
            String digits = starts_with(value, "0x") ? slice(value, 2, value.count - 2) : value;
            u64 modifier = 0;
            auto result = std::from_chars(digits.data, digits.data + digits.count, modifier, 16);
            if (digits.count == 0 || result.ec != std::errc() || result.ptr != digits.data + digits.count) {
                bad_option(name, value);
            }
            array_add(&options.dmabuf_modifiers, modifier);
        } else if (name == "--shm-formats") {
            take_value();
            formats_given = true;
            // Each --shm-formats replaces any earlier list.
            options.shm_formats.count = 0;
            String rest = value, item;
            while (split(rest, ',', &item, &rest)) array_add(&options.shm_formats, shm_format_named(name, item));
            array_add(&options.shm_formats, shm_format_named(name, rest));
        } else if (name == "--size") {
            take_value();
            String width, height;
            // "640x480" splits at the first 'x'; 0 for either side lets the client choose.
            if (!split(value, 'x', &width, &height)) bad_option(name, value);
            options.width = s32(integer(name, width, 0, 100000));
            options.height = s32(integer(name, height, 0, 100000));
        } else if (name == "--scale") {
            take_value();
            // In 120ths, so 120 is 1x, 180 is 1.5x and the upper bound 1920 is 16x.
            options.scale = u32(integer(name, value, 1, 120 * 16));
        } else if (name == "--buffer-scale") {
            take_value();
            options.buffer_scale = s32(integer(name, value, 1, 16));
        } else if (name == "--refresh") {
            take_value();
            options.refresh = s32(integer(name, value, 1, 1000));
        } else if (name == "--keymap") {
            take_value();
            String layout = value, variant;
            // The variant is set only when a ':' is present; ":intl" leaves an empty layout, which
            // is rejected.
            if (split(value, ':', &layout, &variant)) options.variant = variant;
            if (layout.count == 0) bad_option(name, value);
            options.layout = layout;
        } else if (name == "--repeat") {
            take_value();
            String rate, delay;
            if (!split(value, ',', &rate, &delay)) bad_option(name, value);
            // A rate of 0 is accepted.
            options.repeat_rate = s32(integer(name, rate, 0, 1000));
            options.repeat_delay = s32(integer(name, delay, 0, 100000));
        } else if (name == "--sample-client") {
            take_value();
            options.sample_client_ms = s32(integer(name, value, 1, 3600000));
        } else if (name == "--script") {
            take_value();
            options.script_path = value;
        } else {
            // Names the whole argument, including any "=value" part.
            fatal("tessary-headless: unknown option %\n%", option, usage);
        }
    }
    // With no --dmabuf-modifier given, the single modifier 0 is advertised.
    if (!modifiers_given) array_add(&options.dmabuf_modifiers, u64(0));
    if (!formats_given) {
        // With no --shm-formats given, all three formats are offered.
        for (u32 format : {u32(Wl_Shm_Format::ARGB8888), WL_SHM_FORMAT_XRGB8888, u32(Wl_Shm_Format::ABGR8888)}) {
            array_add(&options.shm_formats, format);
        }
    }
    return options;
}

}  // namespace tessary
