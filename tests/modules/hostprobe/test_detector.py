"""PyDeviceDetector's fixed answers, display names and callable, through the binding."""
import sys

import pytest

import collector
import HostProbe

DRIVES = [(drive,) for drive in range(256)]

# Every fixed answer, with the arguments it is asked with; the arguments are
# ignored, so the answer is the same for each. Among the truth values only
# IsDiscDriveEmpty answers 1.
FIXED_ANSWERS = [
    ("PyDeviceDetector_GetLogicalDriveStr", [()], None),
    ("PyDeviceDetector_GetVGAIdentifier", [()], None),
    ("PyDeviceDetector_GetDriveFactoryName", DRIVES, None),
    ("getSystemLocales", [()], None),
    ("PyDeviceDetector_GetDriveFriendlyName", DRIVES, "DISC UNKNOWN"),
    ("PyDeviceDetector_GetDeviceBusType", DRIVES, "BUS UNKNOWN"),
    ("PyDeviceDetector_GetDiscType", DRIVES, "DISC DATA"),
    ("PyDeviceDetector_GetDriveType", DRIVES, "DRIVE UNKNOWN"),
    ("PyDeviceDetector_GetCDROMType", DRIVES, "DRIVE UNKNOWN"),
    ("PyDeviceDetector_IsDiscDriveEmpty", DRIVES, 1),
    ("PyDeviceDetector_ChangeDoorStatus", [(drive, door) for (drive,) in DRIVES for door in (0, 1, -1, 256)], 0),
    ("PyDeviceDetector_CheckIsDVDOnHDD", [(path,) for path in (None, "", "/", "/tmp", b"/tmp", "relative")], 0),
    ("PyDeviceDetector_GetVGASpecialCaps", [()], 0),
    ("PyDeviceDetector_GetVGASpecialSetting", [()], 0),
    ("PyDeviceDetector_SetVGASpecialSetting", [(setting,) for setting in (0, 1, 2**63, 2**64 - 1)], 0),
    ("PyDeviceDetector_GetACLineStatus", [()], 0),
]


@pytest.fixture
def detector():
    return HostProbe.PyDeviceDetector()


def none_references_gained(call):
    """How many references to None 1000 calls leave behind."""
    call()
    with collector.paused():
        before = sys.getrefcount(None)
        for _ in range(1000):
            call()
        return sys.getrefcount(None) - before


@pytest.mark.parametrize("function,argument_lists,answer", FIXED_ANSWERS)
def test_fixed_answers(raw, detector, function, argument_lists, answer):
    method = function.startswith("PyDeviceDetector_")
    call = getattr(raw, function)

    def ask(arguments):
        return call(detector, *arguments) if method else call(*arguments)

    for arguments in argument_lists:
        # Asked twice: every call makes an equal object of the answer's type.
        for result in (ask(arguments), ask(arguments)):
            assert type(result) is type(answer) and result == answer, arguments
    if answer is None:
        for arguments in dict.fromkeys([argument_lists[0], argument_lists[-1]]):
            assert none_references_gained(lambda: ask(arguments)) == 0, arguments


def test_reachability_answer_is_an_int(raw, detector):
    result = raw.PyDeviceDetector_IsInternetConnected(detector)
    assert result in (0, 1) and type(result) is int


def test_callback_is_held_and_dropped(raw):
    detector = raw.new_PyDeviceDetector()

    def callback():
        pass

    base = sys.getrefcount(callback)
    result = raw.PyDeviceDetector_SetDetectorCallback(detector, callback)
    assert result == 1 and type(result) is int
    assert sys.getrefcount(callback) == base + 1
    # Setting it again keeps one reference.
    assert raw.PyDeviceDetector_SetDetectorCallback(detector, callback) == 1
    assert sys.getrefcount(callback) == base + 1
    assert raw.PyDeviceDetector_SetDetectorCallback(detector, None) == 1
    assert sys.getrefcount(callback) == base
    # Anything is held, callable or not; destruction drops it.
    marker = object()
    marker_base = sys.getrefcount(marker)
    assert raw.PyDeviceDetector_SetDetectorCallback(detector, marker) == 1
    assert sys.getrefcount(marker) == marker_base + 1
    raw.delete_PyDeviceDetector(detector)
    assert sys.getrefcount(marker) == marker_base


class TestDisplayName:
    def test_no_path_and_empty_path_name_the_root(self, detector):
        assert detector.GetDriveFriendlyNameStr(None) == "/"
        assert detector.GetDriveFriendlyNameStr("") == "/"
        assert type(detector.GetDriveFriendlyNameStr(None)) is str

    def test_relative_text_gets_a_leading_slash(self, detector, tmp_path):
        folder = tmp_path / "Données é"
        folder.mkdir()
        absolute = str(folder)
        assert detector.GetDriveFriendlyNameStr(absolute) == "Données é"
        assert detector.GetDriveFriendlyNameStr(absolute.lstrip("/")) == "Données é"
        assert detector.GetDriveFriendlyNameStr(absolute.encode()) == "Données é"

    def test_character_beyond_the_basic_plane(self, detector, tmp_path):
        file = tmp_path / "clip \U0001F3AC.mov"
        file.write_bytes(b"")
        assert detector.GetDriveFriendlyNameStr(str(file)) == "clip \U0001F3AC.mov"

    @pytest.mark.parametrize("name", ["report \ufffd final.txt", "\ufffd", "clip\ufffd\ufffd.mov"])
    def test_name_with_the_replacement_character_is_shown_as_it_is(self, detector, tmp_path, name):
        file = tmp_path / name
        file.write_bytes(b"")
        assert detector.GetDriveFriendlyNameStr(str(file)) == name
        folder = tmp_path / ("folder " + name)
        folder.mkdir()
        assert detector.GetDriveFriendlyNameStr(str(folder)) == "folder " + name

    def test_nothing_there_gives_the_path(self, detector, tmp_path):
        missing = str(tmp_path / "missing")
        assert detector.GetDriveFriendlyNameStr(missing) == missing
        assert detector.GetDriveFriendlyNameStr(missing.lstrip("/")) == missing

    def test_long_name_is_cut_to_1023_units(self, detector):
        missing = "/qvx-missing/" + "n" * 2000
        name = detector.GetDriveFriendlyNameStr(missing)
        assert name == missing[:1023]
        just_fits = "/" + "m" * 1022
        assert detector.GetDriveFriendlyNameStr(just_fits) == just_fits

    def test_wide_text_proxy_from_another_module(self, detector):
        import ImageKit

        text = ImageKit.WideText("/")
        assert detector.GetDriveFriendlyNameStr(text.pointer()) == "/"

    def test_text_that_is_not_unicode_names_nothing(self, detector):
        # A lone surrogate is no character: there is no path to ask about.
        assert detector.GetDriveFriendlyNameStr("/tmp/\udc80") == ""
