"""The number of screens, from the X display that DISPLAY names."""
import HostProbe


def screens():
    result = HostProbe.PyDeviceDetector().DetectTwinViewMode()
    assert type(result) is int
    return result


def test_one_screen(x_server, monkeypatch):
    monkeypatch.setenv("DISPLAY", x_server.display)
    assert screens() == 1


def test_second_monitor_counts_and_is_asked_afresh(x_server, monkeypatch):
    monkeypatch.setenv("DISPLAY", x_server.display)
    x_server.xrandr("--setmonitor", "qvx-right", "640/170x800/212+640+0", "none")
    assert screens() == 2
    x_server.xrandr("--delmonitor", "qvx-right")
    assert screens() == 1


def test_every_screen_of_the_display_counts(x_server_with_two_screens, monkeypatch):
    monkeypatch.setenv("DISPLAY", x_server_with_two_screens.display)
    assert screens() == 2


def test_no_display_no_screens(monkeypatch):
    monkeypatch.delenv("DISPLAY", raising=False)
    assert screens() == 0


def test_display_without_a_server_no_screens(monkeypatch, tmp_path):
    monkeypatch.setenv("DISPLAY", f"unix/{tmp_path}/nothing:64999")
    assert screens() == 0
