"""The ending the CLI's archive scripts share: their work folder goes once they are done."""

import os
import shutil
import sys


def exit_after(main):
    """Exits with main()'s status. The work folder (the second argument) is removed however main
    ends, since large trees and files must not pile up in the temporary folder; VESPUNAR_KEEP_WORK
    keeps it for a look afterwards."""
    try:
        status = main()
    finally:
        if not os.environ.get("VESPUNAR_KEEP_WORK"):
            shutil.rmtree(sys.argv[2], ignore_errors=True)
    sys.exit(status)
