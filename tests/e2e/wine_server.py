"""The end of a Wine prefix's session, shared by the stand-alone fault tests."""

import os
import shutil
import subprocess


def end_wineserver(wine, env):
    """Ends the prefix's wineserver and every process of it, whatever state a test left."""
    wineserver = shutil.which("wineserver", path=os.path.dirname(wine) + os.pathsep +
                              os.environ.get("PATH", ""))
    if wineserver:
        subprocess.run([wineserver, "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=False)
