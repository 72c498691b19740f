"""Each Windows program's application manifest, read back from the .exe by Debian's pefile (the
resource Windows reads as it starts a program: type 24, id 1) and parsed as XML: Windows 10 and 11
supported, common controls 6, per-monitor DPI awareness v2 first, long paths, and the execution
level asked (the invoker's for the programs, the administrator's for the setup program and the
uninstaller).

    win_manifest_test.py [--level LEVEL] PROGRAM.exe...
"""

import sys
import xml.etree.ElementTree as ElementTree

try:
    import pefile
except ImportError:
    pefile = None

FAILED = 1
RT_MANIFEST = 24
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def manifests(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    found = []
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if kind.id != RT_MANIFEST:
            continue
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                data = language.data.struct
                found.append((entry.id, pe.get_data(data.OffsetToData, data.Size)))
    return found


def check(path, level):
    found = manifests(path)
    assert [ident for ident, _ in found] == [1], (path, [ident for ident, _ in found])
    root = ElementTree.fromstring(found[0][1])
    identity = root.find(ASM_V1 + "assemblyIdentity")
    assert identity is not None, path
    supported = [os.get("Id") for os in root.iter(COMPATIBILITY + "supportedOS")]
    assert WINDOWS_10 in supported, (path, supported)
    controls = [a for a in root.iter(ASM_V1 + "assemblyIdentity")
                if a.get("name") == "Microsoft.Windows.Common-Controls"]
    assert [a.get("version") for a in controls] == ["6.0.0.0"], (path, controls)
    settings = {element.tag: (element.text or "").strip()
                for element in root.iter() if element.tag.startswith("{http://schemas.microsoft")}
    # The first that the Windows running it knows is taken: PerMonitorV2 where there is one.
    awareness = settings.get(SETTINGS_2016 + "dpiAwareness", "").split(",")
    assert awareness[0].strip() == "PerMonitorV2", (path, settings)
    # Before Windows 10 1607: per monitor, or at least the system's scale.
    assert settings.get(SETTINGS_2005 + "dpiAware") in ("true/pm", "true"), (path, settings)
    assert settings.get(SETTINGS_2016 + "longPathAware") == "true", (path, settings)
    levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    assert levels == [level], (path, levels)


def main():
    if pefile is None:
        print("FAIL: Debian's python3-pefile is not installed (tools/setup.sh installs it)")
        return FAILED
    args = sys.argv[1:]
    level = "asInvoker"
    if args[:1] == ["--level"]:
        level, args = args[1], args[2:]
    for path in args:
        check(path, level)
        print("%s: Windows 10/11, common controls 6, PerMonitorV2, long paths, %s" % (path, level))
    return 0 if args else 2


if __name__ == "__main__":
    sys.exit(main())
