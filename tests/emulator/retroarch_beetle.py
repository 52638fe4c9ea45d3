#!/usr/bin/env python3
"""RetroArch with Beetle PSX, or Mednafen, headless, running a side-loaded PS-X EXE on STARTUP.ROM.

Both emulators share their PlayStation code: for a PS-X EXE they read the console ROM of North America,
scph5501.bin, from their firmware folder and patch ROM offset 0x6990 with a call to their own loader.
STARTUP.ROM, built from psx/, stands in for it, with its boot delay (vertical blanks before that call)
set per run. Each gets a throwaway HOME and settings that write nothing outside it: RetroArch null
video, audio and input drivers; Mednafen SDL's dummy video under its software driver, no sound.

As a program, it starts the emulator, prints its process id and, once the program has written its
markers, the main RAM's address, and ends it after --seconds (or on Ctrl-C):
  retroarch_beetle.py --rom build/linux/psx/STARTUP.ROM --content build/linux/psx/KESTUL.EXE
"""

import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from live_patch_test import executable_name, find_ram, output_tail

RETROARCH = "/usr/bin/retroarch"
CORE_FOLDERS = ("/usr/lib/x86_64-linux-gnu/libretro", "/usr/lib/libretro")
CORE = "mednafen_psx_libretro.so"
MEDNAFEN = "/usr/games/mednafen"
ROM_SIZE = 512 * 1024
ROM_NAME_FOR_EXE = "scph5501.bin"
BOOT_DELAY_OFFSET = 0x100
WAIT_FOR_EVER = 0xFFFFFFFF
STOP_WAIT = 5.0


class Unavailable(Exception):
    """The emulator (or RetroArch's core) is not installed here."""


def core_path():
    for folder in CORE_FOLDERS:
        path = os.path.join(folder, CORE)
        if os.path.isfile(path):
            return path
    raise Unavailable(f"no {CORE} in {', '.join(CORE_FOLDERS)} (Debian package libretro-beetle-psx)")


def require_retroarch():
    if not os.access(RETROARCH, os.X_OK):
        raise Unavailable(f"no {RETROARCH} (Debian package retroarch)")
    return core_path()


def rom_with_delay(rom, frames):
    """The ROM's bytes with its boot delay set to the given number of vertical blanks."""
    with open(rom, "rb") as rom_file:
        data = bytearray(rom_file.read())
    if len(data) != ROM_SIZE:
        raise ValueError(f"{rom} is {len(data)} bytes, not {ROM_SIZE}")
    struct.pack_into("<I", data, BOOT_DELAY_OFFSET, frames)
    return bytes(data)


def install_rom(folder, rom, boot_delay):
    os.makedirs(folder)
    with open(os.path.join(folder, ROM_NAME_FOR_EXE), "wb") as rom_file:
        rom_file.write(rom_with_delay(rom, boot_delay))


def write_retroarch_settings(home, rom, boot_delay):
    """The system folder with the ROM and a configuration that keeps every file inside home."""
    system = os.path.join(home, "system")
    saves = os.path.join(home, "saves")
    install_rom(system, rom, boot_delay)
    os.makedirs(saves)
    settings = {
        "video_driver": "null", "audio_driver": "null", "input_driver": "null",
        "input_joypad_driver": "null", "menu_driver": "null", "midi_driver": "null",
        "system_directory": system, "savefile_directory": saves, "savestate_directory": saves,
        "playlist_directory": saves, "content_history_directory": saves,
        "history_list_enable": "false", "config_save_on_exit": "false", "gamemode_enable": "false",
        "network_cmd_enable": "false", "discord_allow": "false",
    }
    config = os.path.join(home, "retroarch.cfg")
    with open(config, "w") as config_file:
        config_file.writelines(f'{key} = "{value}"\n' for key, value in settings.items())
    return config


def retroarch_command(home, rom, content, boot_delay):
    core = require_retroarch()
    config = write_retroarch_settings(home, rom, boot_delay)
    # Without a session bus, GameMode's failed D-Bus call would abort the process.
    environment = dict(DBUS_FATAL_WARNINGS="0", DBUS_SESSION_BUS_ADDRESS="disabled:")
    return [RETROARCH, "--verbose", "--config", config, "--libretro", core, "--sram-mode",
            "noload-nosave", content], environment


def mednafen_command(home, rom, content, boot_delay):
    if not os.access(MEDNAFEN, os.X_OK):
        raise Unavailable(f"no {MEDNAFEN} (Debian package mednafen)")
    install_rom(os.path.join(home, ".mednafen", "firmware"), rom, boot_delay)
    settings = ["-force_module", "psx", "-sound", "0", "-video.driver", "softfb", "-psx.region_autodetect", "0",
                "-psx.region_default", "na", "-cheats", "0"]
    return [MEDNAFEN, *settings, content], dict(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")


EMULATORS = {"retroarch": retroarch_command, "mednafen": mednafen_command}


class Emulator:
    """One emulator process (named as in EMULATORS), started in its own session with the content
    side-loaded."""

    def __init__(self, name, home, rom, content, boot_delay=0):
        command, settings = EMULATORS[name](home, rom, os.path.abspath(content), boot_delay)
        self.name = name
        self.log_path = os.path.join(home, f"{name}.log")
        self.log = open(self.log_path, "wb")
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           **settings)
        self.process = subprocess.Popen(command, env=environment, cwd=home,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.pid = self.process.pid

    def alive(self):
        return self.process.poll() is None and executable_name(self.pid) == self.name

    def log_tail(self):
        return output_tail(self.log, self.log_path, self.name)

    def stop(self):
        """Ends the process this object started, by its id: SIGTERM, then SIGKILL."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if self.process.poll() is not None:
                break
            self.process.send_signal(sig)
            try:
                self.process.wait(timeout=STOP_WAIT)
            except subprocess.TimeoutExpired:
                continue
        self.process.wait()
        self.log.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--emulator", choices=sorted(EMULATORS), default="retroarch")
    parser.add_argument("--rom", required=True, help="STARTUP.ROM")
    parser.add_argument("--content", required=True, help="the PS-X EXE to side-load")
    parser.add_argument("--boot-delay", type=lambda text: int(text, 0), default=0,
                        help="vertical blanks before the program is loaded (0xFFFFFFFF: never)")
    parser.add_argument("--seconds", type=float, default=60.0, help="how long to let it run")
    args = parser.parse_args()
    home = tempfile.mkdtemp(prefix="side-load-")
    emulator = None
    try:
        emulator = Emulator(args.emulator, home, args.rom, args.content, args.boot_delay)
        print(f"{args.emulator} pid {emulator.pid}", flush=True)
        deadline = time.monotonic() + args.seconds
        ram = None
        while time.monotonic() < deadline and emulator.alive():
            if ram is None:
                ram = find_ram(emulator.pid)
                if ram is not None:
                    print(f"main RAM at 0x{ram:X}", flush=True)
            time.sleep(0.25)
        if not emulator.alive():
            print(f"{args.emulator} ended" + emulator.log_tail())
            return 1
        return 0
    except Unavailable as reason:
        print(f"not available: {reason}")
        return 77
    except KeyboardInterrupt:
        return 0
    finally:
        if emulator:
            emulator.stop()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
