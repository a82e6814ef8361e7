/*
 * Builds small PNG images and wraps PNG bytes as icon handles. EncodePng turns RGBA pixels into a
 * minimal PNG file with zlib. ShieldPng draws the elevation shield, which SHGetStockIconInfo then
 * copies into a new icon. Each icon owns a copy of its bytes until DestroyIcon frees it.
 */
#include "win/Icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "win/WinError.h"

#include <zlib.h>

namespace {

// --- a PNG writer for the few pictures drawn here -------------------------

void PutBig32(std::vector<unsigned char>& out, std::uint32_t value) {
  // Writes the most significant byte first, as PNG requires for lengths, sizes and CRCs.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void PutChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<unsigned char> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the four type bytes and the data, but not the length.
  PutBig32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// An RGBA picture as PNG.
std::vector<unsigned char> EncodePng(int width, int height, const std::vector<std::uint32_t>& rgba) {
  // Pixels are 0xRRGGBBAA values, written high byte first as R, G, B, A. The input must hold width
  // * height of them.
  std::vector<unsigned char> raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = rgba[static_cast<std::size_t>(y * width + x)];
      raw.insert(raw.end(), {static_cast<unsigned char>(p >> 24), static_cast<unsigned char>(p >> 16),
                             static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)});
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> zlib(packedSize);
  // If compression fails, the result is an empty vector rather than a partial file.
  if (compress2(zlib.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) return {};
  zlib.resize(packedSize);

  std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutBig32(header, static_cast<std::uint32_t>(width));
  PutBig32(header, static_cast<std::uint32_t>(height));
  // Bit depth 8 and colour type 6 (RGBA), followed by default compression, filter and interlace.
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});
  return png;
}

// The elevation shield: a dark-edged shield of blue and gold quarters on a
// transparent ground.
std::vector<unsigned char> ShieldPng(int size) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size), 0);
  const double middle = size / 2.0;
  // Tests a point against the outline: a rectangle from top down to the waist, then sides that
  // narrow by 1 - t² to a point at the bottom. At size 32, the top is 1.92, the waist 17.6, the
  // bottom 31.04 and the half-width 14.08.
  auto inside = [&](double x, double y) {
    const double top = size * 0.06, waist = size * 0.55, bottom = size * 0.97;
    const double half = size * 0.44;
    if (y < top || y > bottom) return false;
    if (y <= waist) return std::abs(x - middle) <= half;
    const double t = (y - waist) / (bottom - waist);  // narrows to a point
    return std::abs(x - middle) <= half * (1.0 - t * t);
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      if (!inside(cx, cy)) continue;
      // A pixel counts as edge when any of its four neighbours' centres falls outside the shield.
      const bool edge = !inside(cx - 1, cy) || !inside(cx + 1, cy) || !inside(cx, cy - 1) || !inside(cx, cy + 1);
      // Blue is used on the upper left and lower right and gold on the other two quarters, so the
      // colours alternate.
      const bool blue = (cx < middle) == (cy < size * 0.5);
      pixels[static_cast<std::size_t>(y * size + x)] = edge ? 0x202830FFu : blue ? 0x2060D0FFu : 0xF0C020FFu;
    }
  }
  return EncodePng(size, size, pixels);
}

}  // namespace

HICON CreateIconFromPng(const void* data, DWORD size) {
  if (!data || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The icon copies the bytes, so the caller's buffer may be freed afterwards.
  return new DUSKLANE_ICON{std::vector<unsigned char>(bytes, bytes + size)};
}

const unsigned char* GetIconPng(HICON icon, DWORD* size) {
  // A null icon gives a null pointer and size 0. Otherwise the pointer stays valid until
  // DestroyIcon.
  if (size) *size = icon ? static_cast<DWORD>(icon->Png.size()) : 0;
  return icon ? icon->Png.data() : nullptr;
}

BOOL DestroyIcon(HICON icon) {
  if (!icon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete icon;
  return TRUE;
}

HRESULT SHGetStockIconInfo(int siid, UINT flags, SHSTOCKICONINFO* info) {
  // Only the shield icon is supplied; any other id fails with E_INVALIDARG.
  if (!info || info->cbSize != sizeof(SHSTOCKICONINFO) || siid != SIID_SHIELD) return E_INVALIDARG;
  info->hIcon = nullptr;
  info->iSysImageIndex = -1;
  info->iIcon = 0;
  info->szPath[0] = 0;
  // Without SHGSI_ICON the call still succeeds, with hIcon null. A returned icon belongs to the
  // caller, who frees it with DestroyIcon.
  if (flags & SHGSI_ICON) {
    const std::vector<unsigned char> png = ShieldPng(flags & SHGSI_SMALLICON ? 16 : 32);
    info->hIcon = CreateIconFromPng(png.data(), static_cast<DWORD>(png.size()));
  }
  return S_OK;
}
