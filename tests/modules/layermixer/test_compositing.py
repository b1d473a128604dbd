"""The two drawing operations seen from Python: the calls they make on the
image buffers, their log messages, the region tuple, and the pixels drawn
against the per-pixel rules."""
import pytest

import ImageKit
import LayerMixer
import reference
from conftest import random_buffer, run_logged

GET, LOCK, UNLOCK = "GetBytePerPixel", "LockBuffer", "UnlockBuffer"


# ---- order of the buffer calls ----

def test_composite_calls_in_order():
    mixer = LayerMixer.LayerMixer()
    dst, src = ImageKit.ImageBuffer(4, 4, 4), ImageKit.ImageBuffer(2, 2, 8)
    mixer.CompositeWithBuffer(dst, src, 1, 1, 0, 0.5, 3)
    assert dst.Calls() == [GET, LOCK, UNLOCK]
    assert src.Calls() == [GET, LOCK, UNLOCK]


def test_composite_calls_interleave_dst_then_src():
    # One buffer as both shows the order across the two.
    mixer = LayerMixer.LayerMixer()
    both = ImageKit.ImageBuffer(3, 3, 4)
    mixer.CompositeWithBuffer(both, both, 0, 0, 0, 1.0, 1)
    assert both.Calls() == [GET, GET, LOCK, LOCK, UNLOCK, UNLOCK]


@pytest.mark.parametrize("dst_lockable, src_lockable, dst_calls, src_calls", [
    (True, False, [GET, LOCK, UNLOCK], [GET, LOCK]),
    (False, True, [GET, LOCK], [GET, LOCK, UNLOCK]),
    (False, False, [GET, LOCK], [GET, LOCK]),
])
def test_composite_without_data_unlocks_what_gave_memory(dst_lockable, src_lockable, dst_calls, src_calls):
    dst, src = ImageKit.ImageBuffer(3, 3, 4), ImageKit.ImageBuffer(3, 3, 4)
    src.Write(b"\xff" * 36)
    dst.SetLockable(dst_lockable)
    src.SetLockable(src_lockable)
    LayerMixer.LayerMixer().CompositeWithBuffer(dst, src, 0, 0, 0, 1.0, 1)
    assert dst.Calls() == dst_calls
    assert src.Calls() == src_calls
    assert dst.Read() == bytes(36)


def test_empty_buffer_has_no_data():
    dst, src = ImageKit.ImageBuffer(0, 0, 4), ImageKit.ImageBuffer(2, 2, 4)
    LayerMixer.LayerMixer().CompositeWithBuffer(dst, src, 0, 0, 0, 1.0, 1)
    assert dst.Calls() == [GET, LOCK]
    assert src.Calls() == [GET, LOCK, UNLOCK]


def test_composite_without_need_calls_nothing():
    dst, src = ImageKit.ImageBuffer(3, 3, 4), ImageKit.ImageBuffer(3, 3, 4)
    mixer = LayerMixer.LayerMixer()
    mixer.CompositeWithBuffer(dst, src, 0, 0, 0, 0.0, 1)
    mixer.CompositeWithBuffer(dst, src, 0, 0, 0, -0.0, 1)
    mixer.CompositeWithBuffer(dst, None, 0, 0, 0, 1.0, 1)
    mixer.CompositeWithBuffer(None, src, 0, 0, 0, 1.0, 1)
    assert dst.Calls() == [] and src.Calls() == []


def test_setting_calls_in_order():
    mixer = LayerMixer.LayerMixer()
    buffer = ImageKit.ImageBuffer(4, 4, 4)
    mixer.CompositeWithSetting(buffer, (0, 0, 0, 0, 0.0), 0, 1, 0xFFFFFFFF, 1.0, 1, 1, 1, 1)
    assert buffer.Calls() == [LOCK, GET, UNLOCK]
    buffer.ClearCalls()
    buffer.SetLockable(False)
    mixer.CompositeWithSetting(buffer, (0, 0, 0, 0, 0.0), 0, 1, 0xFFFFFFFF, 1.0, 1, 1, 1, 1)
    assert buffer.Calls() == [LOCK]
    buffer.ClearCalls()
    mixer.CompositeWithSetting(buffer, (0, 0, 0, 0, 0.0), 0, 0, 0xFFFFFFFF, 1.0, 1, 1, 1, 1)
    mixer.CompositeWithSetting(buffer, (0, 0, 0, 0, 0.0), 0, 1, 0xFFFFFFFF, 0.0, 1, 1, 1, 1)
    assert buffer.Calls() == []


# ---- log messages ----

CONSTRUCT = ["[LayerMixer][Constructor]"]
DESTROY = ["[LayerMixer][Destructor]", "[LayerMixer][Uninitialize]"]
CWB = "[LayerMixer][CompositeWithBuffer]"
CWS = "[LayerMixer][CompositeWithSetting]"


@pytest.mark.parametrize("script, messages", [
    ("m = LayerMixer.LayerMixer()\ndel m\n", CONSTRUCT + DESTROY),
    ("m = LayerMixer.LayerMixer()\nm.Uninitialize()\ndel m\n", CONSTRUCT + ["[LayerMixer][Uninitialize]"] + DESTROY),
    ("p = _LayerMixer.new_LayerMixer()\n_LayerMixer.delete_LayerMixer(p)\ndel p\n", CONSTRUCT + DESTROY),
    ("m = LayerMixer.LayerMixer()\nm.CompositeWithBuffer(None, ImageKit.ImageBuffer(1, 1, 4), 0, 0, 0, 1.0, 1)\n"
     "m.CompositeWithBuffer(ImageKit.ImageBuffer(1, 1, 4), ImageKit.ImageBuffer(1, 1, 4), 0, 0, 0, 0.0, 1)\ndel m\n",
     CONSTRUCT + [CWB + "Entering", CWB + "No Need to Composite"] * 2 + DESTROY),
    ("m = LayerMixer.LayerMixer()\nsrc = ImageKit.ImageBuffer(2, 2, 4)\nsrc.SetLockable(False)\n"
     "m.CompositeWithBuffer(ImageKit.ImageBuffer(2, 2, 4), src, 0, 0, 0, 1.0, 1)\ndel m\n",
     CONSTRUCT + [CWB + "Entering", CWB + "No Data to Composite"] + DESTROY),
    ("m = LayerMixer.LayerMixer()\n"
     "m.CompositeWithBuffer(ImageKit.ImageBuffer(7, 5, 4), ImageKit.ImageBuffer(3, 4, 8), -1, 2, 9, 0.5, 6)\ndel m\n",
     CONSTRUCT + [CWB + "Entering", CWB + "Composite Start, Src size over Dst size: 12, 35",
                  CWB + "Dst and Src Byte per Pixel: 4, 8", "[LayerMixer][VINTA]nOrientation 6",
                  CWB + "Composite End"] + DESTROY),
    ("m = LayerMixer.LayerMixer()\nm.CompositeWithSetting(ImageKit.ImageBuffer(4, 4, 4), (1, 2, 3, 4, 0.5),"
     " 0, 0, 0xFFFFFFFF, 1.0, 0, 1)\nm.CompositeWithSetting(None, (1, 2, 3, 4, 0.5), 0, 1, 0xFFFFFFFF, 1.0, 0, 1)\n"
     "del m\n",
     CONSTRUCT + [CWS + "Entering", CWS + "No Need to Composite"] * 2 + DESTROY),
    ("m = LayerMixer.LayerMixer()\nb = ImageKit.ImageBuffer(4, 4, 4)\nb.SetLockable(False)\n"
     "m.CompositeWithSetting(b, (1, 2, 3, 4, 0.5), 0, 1, 0xFFFFFFFF, 1.0, 0, 1, 1)\ndel m\n",
     CONSTRUCT + [CWS + "Entering", CWS + " Use ROI: 1, 2, 3, 4, 0.500000", CWS + "No Data to Composite"] + DESTROY),
    ("m = LayerMixer.LayerMixer()\n"
     "m.CompositeWithSetting(ImageKit.ImageBuffer(4, 4, 4), (1, 2, 3, 4, 0.5), 0, 1, 0xFFFFFFFF, 1.0, 2, 1, 1, 1)\n"
     "del m\n",
     CONSTRUCT + [CWS + "Entering", CWS + " Use ROI: 1, 2, 3, 4, 0.500000", CWS + "Composite with Bar Start",
                  CWS + "Composite with Bar End"] + DESTROY),
    ("m = LayerMixer.LayerMixer()\n"
     "m.CompositeWithSetting(ImageKit.ImageBuffer(4, 4, 8), (-1, 0, 0, 0, -2.25), 0, -3, 0xFFFFFFFF, 1.0, 2, 7)\n"
     "del m\n",
     CONSTRUCT + [CWS + "Entering", CWS + " Use ROI: -1, 0, 0, 0, -2.250000", CWS + "Composite with Frame Start",
                  CWS + "Composite with Frame End"] + DESTROY),
])
def test_messages(script, messages):
    assert run_logged(script) == messages


@pytest.mark.parametrize("switch", [None, "0", "", "abc"])
def test_no_messages_with_the_switch_off(switch):
    script = ("m = LayerMixer.LayerMixer()\n"
              "m.CompositeWithBuffer(ImageKit.ImageBuffer(2, 2, 4), ImageKit.ImageBuffer(2, 2, 4), 0, 0, 0, 1.0, 1)\n"
              "del m\n")
    assert run_logged(script, dump_msg=switch) == []


# A region that does not read keeps what was read before the bad item.
REGION_FORMS = [
    ("(2, 1, 3, 4, 1.5)", (2, 1, 3, 4), "2, 1, 3, 4, 1.500000"),
    ("(2, 1, 3, 4, 1)", (2, 1, 3, 4), "2, 1, 3, 4, 1.000000"),
    ("(2, 1, 3, 4)", (0, 0, 0, 0), "0, 0, 0, 0, 0.000000"),
    ("(2, 1, 3, 4, 1.5, 6)", (0, 0, 0, 0), "0, 0, 0, 0, 0.000000"),
    ("[2, 1, 3, 4, 1.5]", (0, 0, 0, 0), "0, 0, 0, 0, 0.000000"),
    ("None", (0, 0, 0, 0), "0, 0, 0, 0, 0.000000"),
    ("(2, 1, 'x', 4, 1.5)", (2, 1, 0, 0), "2, 1, 0, 0, 0.000000"),
    ("(2, 2**40, 3, 4, 1.5)", (2, 0, 0, 0), "2, 0, 0, 0, 0.000000"),
    ("(2, 1, 3, 4, 'x')", (2, 1, 3, 4), "2, 1, 3, 4, 0.000000"),
    ("(2.0, 1, 3, 4, 1.5)", (0, 0, 0, 0), "0, 0, 0, 0, 0.000000"),
]


@pytest.mark.parametrize("region, values, logged", REGION_FORMS)
def test_region_as_logged(region, values, logged):
    script = (f"m = LayerMixer.LayerMixer()\n"
              f"m.CompositeWithSetting(ImageKit.ImageBuffer(6, 6, 4), {region}, 1, 1, 0xFFFFFFFF, 1.0, 0, 1, 1, 1)\n")
    assert CWS + " Use ROI: " + logged in run_logged(script)


@pytest.mark.parametrize("region, values, logged", REGION_FORMS)
def test_region_as_drawn(region, values, logged, rng):
    for bar, horizontal in [(0, 0), (1, 0), (1, 1)]:
        buffer = random_buffer(7, 6, 4, rng)
        expected = bytearray(buffer.Read())
        reference.composite_setting(expected, 7, 6, 4, values, 1, 1, 0xC0FF8040, 0.75, 1, 1, bar, horizontal)
        LayerMixer.LayerMixer().CompositeWithSetting(buffer, eval(region), 1, 1, 0xC0FF8040, 0.75, 1, 1, bar,
                                                     horizontal)
        assert buffer.Read() == bytes(expected)


# ---- pixels against the per-pixel rules ----

@pytest.mark.parametrize("code", [1, 2, 3, 4, 5, 6, 7, 8, 0, 9, -3])
@pytest.mark.parametrize("dst_bpp, src_bpp", [(4, 4), (8, 8), (4, 8), (8, 4)])
def test_composite_draws_the_reference_pixels(code, dst_bpp, src_bpp, rng):
    for nx, ny, alpha in [(0, 0, 1.0), (-2, 3, 0.5), (4, -3, 1.5), (1, 1, -0.25), (-9, -9, 0.3)]:
        dst = random_buffer(9, 7, dst_bpp, rng)
        src = random_buffer(6, 8, src_bpp, rng)
        expected = bytearray(dst.Read())
        reference.composite(expected, 9, 7, dst_bpp, src.Read(), 6, 8, src_bpp, nx, ny, alpha, code)
        LayerMixer.LayerMixer().CompositeWithBuffer(dst, src, nx, ny, 0, alpha, code)
        assert dst.Read() == bytes(expected), (nx, ny, alpha)


def test_full_screen_layer_at_orientation_six(rng):
    # Wide enough for the transposing tiles and their leftovers.
    dst, src = random_buffer(70, 45, 4, rng), random_buffer(45, 70, 4, rng)
    expected = bytearray(dst.Read())
    reference.composite(expected, 70, 45, 4, src.Read(), 45, 70, 4, 0, 0, 0.8, 6)
    LayerMixer.LayerMixer().CompositeWithBuffer(dst, src, 0, 0, 0, 0.8, 6)
    assert dst.Read() == bytes(expected)


@pytest.mark.parametrize("bpp", [4, 8])
@pytest.mark.parametrize("code", [1, 2, 3, 6, 8, 11])
@pytest.mark.parametrize("bar, horizontal", [(0, 0), (1, 0), (1, 1)])
def test_bars_and_frames_draw_the_reference_pixels(bpp, code, bar, horizontal, rng):
    for region, offset, thickness, shadow, colour, alpha in [
        ((0, 0, 0, 0), 1, 2, 2, 0xC0FF8040, 1.0),
        ((1, -1, 6, 9), 0, 3, -2, 0x00FFFFFF, 0.5),
        ((-2, 2, 0, 5), 2, -1, 1, 0xFF102030, 1.0),
        ((0, 0, 4, 0), 1, 1, 0, 0xDEADBEEF80A0B0C0, 0.25),
    ]:
        buffer = random_buffer(8, 7, bpp, rng)
        expected = bytearray(buffer.Read())
        reference.composite_setting(expected, 8, 7, bpp, region, offset, thickness, colour, alpha, shadow, code, bar,
                                    horizontal)
        LayerMixer.LayerMixer().CompositeWithSetting(buffer, (*region, 0.0), offset, thickness, colour, alpha,
                                                     shadow, code, bar, horizontal)
        assert buffer.Read() == bytes(expected), (region, offset, thickness, shadow)


def test_worked_example_through_the_module():
    # FF102030 blended with 80FF0000 at opacity 1 gives FF870F17.
    dst, src = ImageKit.ImageBuffer(1, 1, 4), ImageKit.ImageBuffer(1, 1, 4)
    dst.Write(bytes.fromhex("302010ff"))
    src.Write(bytes.fromhex("0000ff80"))
    LayerMixer.LayerMixer().CompositeWithBuffer(dst, src, 0, 0, 0, 1.0, 1)
    assert dst.Read() == bytes.fromhex("170f87ff")
