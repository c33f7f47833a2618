#!/usr/bin/python3
# A screenshot of KWin's whole workspace through its ScreenShot2 interface on the session bus
# (KWin must run with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1: it otherwise serves only programs
# named in a desktop file), written as raw BGRA to the file given, with "WIDTH HEIGHT" printed.
import os
import sys

import dbus

shot = dbus.Interface(dbus.SessionBus().get_object("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2"),
                      "org.kde.KWin.ScreenShot2")
reading, writing = os.pipe()
meta = shot.CaptureWorkspace({"native-resolution": True}, dbus.types.UnixFd(writing))
os.close(writing)
with open(sys.argv[1], "wb") as raw:
    while True:
        chunk = os.read(reading, 1 << 20)
        if not chunk:
            break
        raw.write(chunk)
width, height, stride = int(meta["width"]), int(meta["height"]), int(meta["stride"])
if stride != width * 4:
    sys.exit("unexpected stride %d for width %d" % (stride, width))
print(width, height)
