import pytest

from sounds import write_wav


@pytest.fixture
def tone(tmp_path):
    """A one-second 440 Hz tone at 8 kHz."""
    path = tmp_path / "tone.wav"
    write_wav(path, 1.0)
    return str(path)


@pytest.fixture
def short_tone(tmp_path):
    """A quarter of a second, for the looping cases."""
    path = tmp_path / "short.wav"
    write_wav(path, 0.25)
    return str(path)
