"""The compositor's per-pixel rules in plain Python, on the bytes that
ImageBuffer.Read() gives, for checking what the module draws."""
import struct


def wrap(v):
    """32-bit signed wrap-around."""
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def pixel(data, offset, bpp):
    return int.from_bytes(data[offset:offset + bpp], "little")


def set_pixel(data, offset, bpp, value):
    data[offset:offset + bpp] = value.to_bytes(bpp, "little")


def convert(value, dst_bpp, src_bpp):
    if (dst_bpp, src_bpp) in ((4, 4), (8, 8)):
        return value
    if (dst_bpp, src_bpp) == (8, 4):
        return sum(((value >> (8 * k)) & 0xFF) << (16 * k + 8) for k in range(4))
    if (dst_bpp, src_bpp) == (4, 8):
        return sum(((value >> (16 * k + 8)) & 0xFF) << (8 * k) for k in range(4))
    return 0


def single(x):
    """The nearest 32-bit float."""
    return struct.unpack("f", struct.pack("f", x))[0]


def blend(old, colour, alpha, bpp):
    if bpp not in (4, 8):
        return old
    bits, top = (8, 255) if bpp == 4 else (16, 65535)
    a = (colour >> (3 * bits)) & top
    if a == 0:
        return old
    alpha = single(alpha)
    alpha = max(min(alpha, 1.0), 0.0)
    d = int(single(alpha * top))
    if d != top:
        a = (d * a) >> bits
    out = 0
    for k in range(3):
        c = (colour >> (bits * k)) & top
        p = (old >> (bits * k)) & top
        out |= ((c * a + p * (top - a)) >> bits) << (bits * k)
    old_alpha = (old >> (3 * bits)) & top
    return out | ((top if old_alpha == top else a) << (3 * bits))


def to_buffer(x, y, w, h, code):
    if code == 2:
        return wrap(w - x), y
    if code == 3:
        return wrap(w - x), wrap(h - y)
    if code == 4:
        return x, wrap(h - y)
    if code == 5:
        return y, x
    if code == 6:
        return y, wrap(h - x)
    if code == 7:
        return wrap(w - y), wrap(h - x)
    if code == 8:
        return wrap(w - y), x
    return x, y


def composite(dst, dw, dh, dbpp, src, sw, sh, sbpp, nx, ny, alpha, code):
    """CompositeWithBuffer's pixel work; `dst` is a bytearray changed in place."""
    for i in range(sh):
        for j in range(sw):
            px, py = to_buffer(wrap(nx + j), wrap(ny + i), dw, dh, code)
            if 0 <= px < dw and 0 <= py < dh:
                colour = convert(pixel(src, (i * sw + j) * sbpp, sbpp), dbpp, sbpp)
                at = (py * dw + px) * dbpp
                set_pixel(dst, at, dbpp, blend(pixel(dst, at, dbpp), colour, alpha, dbpp))


def bar_blend(data, left, top, width, height, w, h, colour, alpha, code, bpp):
    if width <= 0 or height <= 0:
        return
    for r in range(height):
        for c in range(width):
            px, py = to_buffer(wrap(left + c), wrap(top + r), w, h, code)
            if 0 <= px < w and 0 <= py < h:
                at = (py * w + px) * bpp
                set_pixel(data, at, bpp, blend(pixel(data, at, bpp), colour, alpha, bpp))


def composite_setting(data, w, h, bpp, region, offset, thickness, colour, alpha, shadow, code, bar, horizontal):
    """CompositeWithSetting's pixel work for a region (left, top, width, height)."""
    left, top, rw, rh = region
    rw, rh = rw or w, rh or h
    transposed = 5 <= code <= 8
    if bpp == 4:
        main, dark = colour, 0xFF000000
    elif bpp == 8:
        main, dark = convert(colour & 0xFFFFFFFF, 8, 4), 0xFF00000000000000
    else:
        main = dark = 0
    dark_alpha = single(0.5 * single(alpha))
    a, b, s = offset, thickness, shadow

    def draw(l, t, bw, bh, c, al):
        bar_blend(data, wrap(l), wrap(t), wrap(bw), wrap(bh), w, h, c, al, code, bpp)

    if bar:
        if horizontal:
            n = rh if transposed else rw
            if s:
                draw(left, top + a + s, n, b, dark, dark_alpha)
            draw(left, top + a, n, b, main, alpha)
        else:
            n = rw if transposed else rh
            if s:
                draw(left + a + s, top, b, n, dark, dark_alpha)
            draw(left + a, top, b, n, main, alpha)
        return
    fw, fh = (rh, rw) if transposed else (rw, rh)
    edges = [(left + a, top + a, fw - 2 * a, b), (left + a, top + fh - a - b, fw - 2 * a, b),
             (left + a, top + a + b, b, fh - 2 * (a + b)), (left + fw - a - b, top + a + b, b, fh - 2 * (a + b))]
    if s:
        for (l, t, bw, bh) in edges:
            draw(l + s, t + s, bw, bh, dark, dark_alpha)
    for (l, t, bw, bh) in edges:
        draw(l, t, bw, bh, main, alpha)
