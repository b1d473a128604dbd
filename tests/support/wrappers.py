"""The one declaration of the modules' wrapper functions, read by the sweep
and by each module's binding tests.

Every function of every module, in table order: (Python name, kind,
declared argument types, result). Kinds: "none" takes no argument, "one"
exactly one object, ("tuple", n) exactly n items, ("counts", ...) any of the
counts listed (the overloaded compositor call). Argument types are the
declared types the argument errors name; "object" is a position that passes
any object, "class" the proxy class a hook records, "instance" and "proxy"
the two items of a swiginit hook."""

FILMWRITER = [
    ("new_CMovieMaker", "none", [], "owned"),
    ("delete_CMovieMaker", "one", ["CMovieMaker *"], "None"),
    ("CMovieMaker_setCore", ("tuple", 2), ["CMovieMaker *", "object"], "None"),
    ("CMovieMaker_initWithURL", ("tuple", 2), ["CMovieMaker *", "wchar_t const *"], "bool"),
    ("CMovieMaker_close", "one", ["CMovieMaker *"], "None"),
    ("CMovieMaker_addVideoInput", ("tuple", 2), ["CMovieMaker *", "object"], "int"),
    ("CMovieMaker_addAudioInput", ("tuple", 2), ["CMovieMaker *", "object"], "int"),
    ("CMovieMaker_appendVideoSample", ("tuple", 10),
     ["CMovieMaker *", "int", "int", "int", "int", "int", "int", "byte *", "int", "float"], "bool"),
    ("CMovieMaker_setDuration", ("tuple", 2), ["CMovieMaker *", "float"], "bool"),
    ("CMovieMaker_startWriting", "one", ["CMovieMaker *"], "bool"),
    ("CMovieMaker_markAsFinished", "one", ["CMovieMaker *"], "None"),
    ("CMovieMaker_finishWriting", "one", ["CMovieMaker *"], "bool"),
    ("CMovieMaker_onRequestMediaDataWhenReadyOnQueue", ("tuple", 2), ["CMovieMaker *", "void *"], "None"),
    ("CMovieMaker_swigregister", "one", ["class"], "None"),
    ("CMovieMaker_swiginit", ("tuple", 2), ["instance", "proxy"], "None"),
]

LAYERMIXER = [
    ("ROI_nLeft_set", ("tuple", 2), ["ROI *", "int"], "None"),
    ("ROI_nLeft_get", "one", ["ROI *"], "int"),
    ("ROI_nTop_set", ("tuple", 2), ["ROI *", "int"], "None"),
    ("ROI_nTop_get", "one", ["ROI *"], "int"),
    ("ROI_nWidth_set", ("tuple", 2), ["ROI *", "int"], "None"),
    ("ROI_nWidth_get", "one", ["ROI *"], "int"),
    ("ROI_nHeight_set", ("tuple", 2), ["ROI *", "int"], "None"),
    ("ROI_nHeight_get", "one", ["ROI *"], "int"),
    ("ROI_fAngle_set", ("tuple", 2), ["ROI *", "float"], "None"),
    ("ROI_fAngle_get", "one", ["ROI *"], "float"),
    ("delete_ROI", "one", ["ROI *"], "None"),
    ("ROI_swigregister", "one", ["class"], "None"),
    ("new_LayerMixer", "none", [], "owned"),
    ("delete_LayerMixer", "one", ["LayerMixer *"], "None"),
    ("LayerMixer_Uninitialize", "one", ["LayerMixer *"], "int"),
    ("LayerMixer_CompositeWithBuffer", ("tuple", 8),
     ["LayerMixer *", "CQVXImageBuffer *", "CQVXImageBuffer *", "int", "int", "int", "float", "int"], "None"),
    ("LayerMixer_CompositeWithSetting", ("counts", 9, 10, 11),
     ["LayerMixer *", "CQVXImageBuffer *", "object", "int", "int", "DWORD", "float", "int", "int", "int", "int"],
     "None"),
    ("LayerMixer_swigregister", "one", ["class"], "None"),
    ("LayerMixer_swiginit", ("tuple", 2), ["instance", "proxy"], "None"),
]

SOUNDDECK = [
    ("IsDRMProtected", "one", ["WCHAR const *"], "bool"),
    ("new_AudioBox", "none", [], "owned"),
    ("delete_AudioBox", "one", ["AudioBox *"], "None"),
    ("AudioBox_SetCallback", ("tuple", 2), ["AudioBox *", "object"], "None"),
    ("AudioBox_Open", ("tuple", 2), ["AudioBox *", "WCHAR const *"], "bool"),
    ("AudioBox_Play", "one", ["AudioBox *"], "None"),
    ("AudioBox_Pause", "one", ["AudioBox *"], "None"),
    ("AudioBox_Stop", "one", ["AudioBox *"], "None"),
    ("AudioBox_SetPos", ("tuple", 2), ["AudioBox *", "float"], "bool"),
    ("AudioBox_SetLoop", ("tuple", 2), ["AudioBox *", "bool"], "None"),
    ("AudioBox_SetVolume", ("tuple", 2), ["AudioBox *", "float"], "bool"),
    ("AudioBox_GetPos", "one", ["AudioBox *"], "float"),
    ("AudioBox_GetLoop", "one", ["AudioBox *"], "bool"),
    ("AudioBox_GetVolume", "one", ["AudioBox *"], "float"),
    ("AudioBox_GetDuration", "one", ["AudioBox *"], "float"),
    ("AudioBox_GetRepeatCount", "one", ["AudioBox *"], "int"),
    ("AudioBox_CheckFile", ("tuple", 2), ["AudioBox *", "WCHAR const *"], "check-file"),
    ("AudioBox_CheckAudioDevice", "one", ["AudioBox *"], "bool"),
    ("AudioBox_swigregister", "one", ["class"], "None"),
    ("AudioBox_swiginit", ("tuple", 2), ["instance", "proxy"], "None"),
]

HOSTPROBE = [
    ("new_PreventScreenSaver", "none", [], "owned"),
    ("delete_PreventScreenSaver", "one", ["PreventScreenSaver *"], "None"),
    ("PreventScreenSaver_swigregister", "one", ["class"], "None"),
    ("PreventScreenSaver_swiginit", ("tuple", 2), ["instance", "proxy"], "None"),
    ("new_PyDeviceDetector", "none", [], "owned"),
    ("delete_PyDeviceDetector", "one", ["PyDeviceDetector *"], "None"),
    ("PyDeviceDetector_SetDetectorCallback", ("tuple", 2), ["PyDeviceDetector *", "object"], "BOOL"),
    ("PyDeviceDetector_GetCDROMType", ("tuple", 2), ["PyDeviceDetector *", "BYTE"], "str"),
    ("PyDeviceDetector_GetDriveType", ("tuple", 2), ["PyDeviceDetector *", "BYTE"], "str"),
    ("PyDeviceDetector_GetDiscType", ("tuple", 2), ["PyDeviceDetector *", "BYTE"], "str"),
    ("PyDeviceDetector_GetLogicalDriveStr", "one", ["PyDeviceDetector *"], "None"),
    ("PyDeviceDetector_GetDriveFriendlyName", ("tuple", 2), ["PyDeviceDetector *", "BYTE"], "str"),
    ("PyDeviceDetector_GetDriveFriendlyNameStr", ("tuple", 2), ["PyDeviceDetector *", "WCHAR const *"], "str"),
    ("PyDeviceDetector_GetDriveFactoryName", ("tuple", 2), ["PyDeviceDetector *", "BYTE"], "None"),
    ("PyDeviceDetector_GetDeviceBusType", ("tuple", 2), ["PyDeviceDetector *", "BYTE"], "str"),
    ("PyDeviceDetector_CheckIsDVDOnHDD", ("tuple", 2), ["PyDeviceDetector *", "WCHAR const *"], "BOOL"),
    ("PyDeviceDetector_ChangeDoorStatus", ("tuple", 3), ["PyDeviceDetector *", "BYTE", "BOOL"], "BOOL"),
    ("PyDeviceDetector_IsDiscDriveEmpty", ("tuple", 2), ["PyDeviceDetector *", "BYTE"], "BOOL"),
    ("PyDeviceDetector_DetectTwinViewMode", "one", ["PyDeviceDetector *"], "DWORD"),
    ("PyDeviceDetector_GetVGASpecialCaps", "one", ["PyDeviceDetector *"], "DWORD"),
    ("PyDeviceDetector_GetVGASpecialSetting", "one", ["PyDeviceDetector *"], "DWORD"),
    ("PyDeviceDetector_SetVGASpecialSetting", ("tuple", 2), ["PyDeviceDetector *", "DWORD"], "BOOL"),
    ("PyDeviceDetector_GetVGAIdentifier", "one", ["PyDeviceDetector *"], "None"),
    ("PyDeviceDetector_IsInternetConnected", "one", ["PyDeviceDetector *"], "BOOL"),
    ("PyDeviceDetector_GetACLineStatus", "one", ["PyDeviceDetector *"], "BYTE"),
    ("PyDeviceDetector_swigregister", "one", ["class"], "None"),
    ("PyDeviceDetector_swiginit", ("tuple", 2), ["instance", "proxy"], "None"),
    ("getSystemLocales", "none", [], "None"),
    ("new_Cipher", "none", [], "owned"),
    ("delete_Cipher", "one", ["Cipher *"], "None"),
    ("Cipher_SetParam", ("tuple", 2), ["Cipher *", "object"], "one-or-None"),
    ("Cipher_Encode", ("tuple", 2), ["Cipher *", "object"], "bytes-or-None"),
    ("Cipher_Decode", ("tuple", 2), ["Cipher *", "object"], "bytes-or-None"),
    ("Cipher_swigregister", "one", ["class"], "None"),
    ("Cipher_swiginit", ("tuple", 2), ["instance", "proxy"], "None"),
    ("new_Cipher2", "none", [], "owned"),
    ("delete_Cipher2", "one", ["Cipher2 *"], "None"),
    ("Cipher2_Encode", ("tuple", 2), ["Cipher2 *", "object"], "bytes-or-None"),
    ("Cipher2_Decode", ("tuple", 2), ["Cipher2 *", "object"], "bytes-or-None"),
    ("Cipher2_swigregister", "one", ["class"], "None"),
    ("Cipher2_swiginit", ("tuple", 2), ["instance", "proxy"], "None"),
]

COOKIESWEEPER = [
    ("new_CookieSweeper", "none", [], "owned"),
    ("delete_CookieSweeper", "one", ["CookieSweeper *"], "None"),
    ("CookieSweeper_SetCallback", ("tuple", 2), ["CookieSweeper *", "object"], "None"),
    ("CookieSweeper_DeleteUrlCache", ("tuple", 3), ["CookieSweeper *", "int", "char const *"], "flag"),
    ("CookieSweeper_swigregister", "one", ["class"], "None"),
    ("CookieSweeper_swiginit", ("tuple", 2), ["instance", "proxy"], "None"),
]

# Module name, its proxy module, its table, and whether its float arguments
# let a NaN through (the compositor's refuse it).
MODULES = {
    "_FilmWriter": ("FilmWriter", FILMWRITER, True),
    "_LayerMixer": ("LayerMixer", LAYERMIXER, False),
    "_SoundDeck": ("SoundDeck", SOUNDDECK, True),
    "_HostProbe": ("HostProbe", HOSTPROBE, True),
    "_CookieSweeper": ("CookieSweeper", COOKIESWEEPER, True),
}

# The class behind each class pointer type: its module and proxy class name.
CLASSES = {
    "CMovieMaker *": ("_FilmWriter", "CMovieMaker"),
    "LayerMixer *": ("_LayerMixer", "LayerMixer"),
    "AudioBox *": ("_SoundDeck", "AudioBox"),
    "PyDeviceDetector *": ("_HostProbe", "PyDeviceDetector"),
    "PreventScreenSaver *": ("_HostProbe", "PreventScreenSaver"),
    "Cipher *": ("_HostProbe", "Cipher"),
    "Cipher2 *": ("_HostProbe", "Cipher2"),
    "CookieSweeper *": ("_CookieSweeper", "CookieSweeper"),
}

# Positions no conversion checks: any object passes them.
UNCHECKED = ("object", "class", "instance", "proxy")

# What a wrong count of the overloaded compositor call raises.
COMPOSITE_OVERLOADS = (
    "Wrong number of arguments for overloaded function 'LayerMixer_CompositeWithSetting'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    CompositeWithSetting(CQVXImageBuffer *,PyObject *,int,int,DWORD,float,int,int,int,int)\n"
    "    CompositeWithSetting(CQVXImageBuffer *,PyObject *,int,int,DWORD,float,int,int,int)\n"
    "    CompositeWithSetting(CQVXImageBuffer *,PyObject *,int,int,DWORD,float,int,int)\n")

_ROWS = {row[0]: row for _, table, _ in MODULES.values() for row in table}


def names(module):
    """The module's function names in table order."""
    return [row[0] for row in MODULES[module][1]]


def exported(loaded):
    """The names a loaded module exports, in its own order."""
    return [name for name in vars(loaded) if not name.startswith("__")]


def argument_error(function, position):
    """The text a wrong argument at `position` (from 1) raises: it names the
    position's declared type."""
    return f"in method '{function}', argument {position} of type '{_ROWS[function][2][position - 1]}'"


def arity(function):
    """The item count of an argument-tuple function."""
    kind = _ROWS[function][1]
    assert kind[0] == "tuple", f"{function} takes no argument tuple"
    return kind[1]


def arity_error(function, given):
    """The text an argument-tuple function raises for a wrong item count; a
    swiginit hook names itself without its class."""
    name = "swiginit" if function.endswith("_swiginit") else function
    return f"{name} expected {arity(function)} arguments, got {given}"
