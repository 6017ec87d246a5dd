/*
 * Turns PNG bytes into a notification-area icon in separate steps that the caller chains.
 * decode_png_alpha keeps only the alpha channel, scale_alpha resamples it to a square whose side
 * can come from small_icon_size, and make_silhouette_icon paints it in one flat colour, picked by
 * the flag taskbar_is_light supplies. The steps hand on plain values and keep no picture between
 * calls, so a change of theme or DPI only needs the last two repeated on the decoded image.
 * Failures come back as an error text from decoding and as a null handle from icon creation.
 */
#include "platform/win32/tray_icon.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cmath>

#include "platform/win32/backend.h"

namespace zubi::win32 {

namespace {

// Releases a COM pointer when it goes out of scope.
template <typename T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

std::string hresult_text(const char* what, HRESULT hr) {
  return std::string(what) + ": " + error_text(static_cast<DWORD>(hr));
}

// The part of [lo, hi) that the unit cell [i, i + 1) covers.
double overlap(int i, double lo, double hi) { return std::max(0.0, std::min(i + 1.0, hi) - std::max(double(i), lo)); }

}  // namespace

// `out` is written only after the pixels have been copied, so any error return leaves it as it
// was.
std::optional<std::string> decode_png_alpha(std::string_view png, AlphaImage& out) {
  // COM stays usable whatever mode the thread already chose; only a call that took it up
  // here gives it back.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Declared before the ComRef objects so that it is destroyed after them: every interface must be
  // released before CoUninitialize runs. S_FALSE (COM already up in this mode) also counts as
  // success and needs its matching call, while RPC_E_CHANGED_MODE does not.
  struct Uninit {
    bool own;
    ~Uninit() {
      if (own) CoUninitialize();
    }
  } uninit{SUCCEEDED(init)};

  ComRef<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.out()));
  if (FAILED(hr)) return hresult_text("sem o componente de imagens do Windows", hr);
  ComRef<IWICStream> stream;
  if (FAILED(hr = factory->CreateStream(stream.out()))) return hresult_text("imagem do ícone", hr);
  // The stream reads the caller's bytes in place, so `png` must stay alive until the decoder and
  // frame are released, which happens before this function returns.
  if (FAILED(hr = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                               static_cast<DWORD>(png.size())))) {
    return hresult_text("imagem do ícone", hr);
  }
  ComRef<IWICBitmapDecoder> decoder;
  if (FAILED(hr = factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out()))) {
    return hresult_text("não consegui ler a imagem do ícone", hr);
  }
  ComRef<IWICBitmapFrameDecode> frame;
  if (FAILED(hr = decoder->GetFrame(0, frame.out()))) return hresult_text("não consegui ler a imagem do ícone", hr);
  ComRef<IWICFormatConverter> converter;
  // Whatever the PNG's own format, the result is four bytes per pixel with alpha last; a picture
  // without alpha comes out fully opaque.
  if (FAILED(hr = factory->CreateFormatConverter(converter.out())) ||
      FAILED(hr = converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom))) {
    return hresult_text("não consegui converter a imagem do ícone", hr);
  }
  UINT w = 0, h = 0;
  // The limit also bounds the buffer below: 1024 x 1024 x 4 is 4 MiB, well within the UINT that
  // CopyPixels takes.
  if (FAILED(hr = converter->GetSize(&w, &h)) || w == 0 || h == 0 || w > 1024 || h > 1024) {
    return std::string("a imagem do ícone tem um tamanho inválido");
  }
  std::vector<BYTE> bgra(std::size_t{w} * h * 4);
  if (FAILED(hr = converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(bgra.size()), bgra.data()))) {
    return hresult_text("não consegui ler a imagem do ícone", hr);
  }
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.alpha.resize(std::size_t{w} * h);
  for (std::size_t i = 0; i < out.alpha.size(); ++i) out.alpha[i] = bgra[i * 4 + 3];
  return std::nullopt;
}

// Each target pixel maps back to a rectangle of the source, sx by sy pixels in size. Going from 3
// pixels to 2, sx is 1.5, so target column 0 takes all of source column 0 and half of column 1.
// The axes scale independently, so a source that is not square is stretched. An empty source gives
// a fully clear image.
AlphaImage scale_alpha(const AlphaImage& src, int size) {
  AlphaImage out{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size)};
  if (size <= 0 || src.width <= 0 || src.height <= 0) return out;
  const double sx = double(src.width) / size, sy = double(src.height) / size;
  for (int ty = 0; ty < size; ++ty) {
    const double y0 = ty * sy, y1 = (ty + 1) * sy;
    for (int tx = 0; tx < size; ++tx) {
      const double x0 = tx * sx, x1 = (tx + 1) * sx;
      double sum = 0;
      for (int y = static_cast<int>(y0); y < src.height && y < y1; ++y) {
        const double wy = overlap(y, y0, y1);
        for (int x = static_cast<int>(x0); x < src.width && x < x1; ++x) {
          sum += wy * overlap(x, x0, x1) * src.alpha[static_cast<std::size_t>(y) * src.width + x];
        }
      }
      // Dividing by the rectangle's area turns the weighted sum into an average; the clamp keeps
      // floating-point error from wrapping the byte.
      out.alpha[static_cast<std::size_t>(ty) * size + tx] =
          static_cast<std::uint8_t>(std::clamp(std::lround(sum / (sx * sy)), 0L, 255L));
    }
  }
  return out;
}

bool taskbar_is_light() {
  DWORD value = 0, size = sizeof value;
  const LSTATUS st = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                  L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // A value of another registry type fails the query as well, and so counts as dark.
  return st == ERROR_SUCCESS && value != 0;
}

int small_icon_size(unsigned dpi) {
  // Windows 10 1607 and later answer for any DPI; before, the system's own is all there is.
  using ForDpiFn = int(WINAPI*)(int, UINT);
  // Looked up once, on the first call, and kept for later ones.
  static const auto for_dpi = reinterpret_cast<ForDpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  const int size = for_dpi ? for_dpi(SM_CXSMICON, dpi) : GetSystemMetrics(SM_CXSMICON);
  return size > 0 ? size : 16;
}

// The caller owns the returned icon and must free it with DestroyIcon. The size check matters
// because the loops below index `alpha` by width and height without further tests.
HICON make_silhouette_icon(const AlphaImage& image, bool light_taskbar) {
  const int w = image.width, h = image.height;
  if (w <= 0 || h <= 0 || image.alpha.size() != static_cast<std::size_t>(w) * h) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // `bits` points into memory the bitmap owns, so it is valid only until `color` is deleted. Rows
  // of 32-bit pixels need no padding, which is why y * w + x addresses them directly.
  HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!color) return nullptr;
  // An icon's colour is straight, not premultiplied: the system blends it by its alpha.
  const std::uint32_t rgb = light_taskbar ? 0x000000u : 0xFFFFFFu;
  auto* px = static_cast<std::uint32_t*>(bits);
  // The mask: one bit per pixel, rows padded to 16 bits, set where the picture is clear,
  // for whoever draws the icon without its alpha.
  const int mask_stride = ((w + 15) / 16) * 2;
  // For a width of 20, (20 + 15) / 16 is 2 words, so each row takes 4 bytes and its last 12 bits
  // go unused.
  std::vector<BYTE> mask(static_cast<std::size_t>(mask_stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t a = image.alpha[static_cast<std::size_t>(y) * w + x];
      // Alpha 128 on a dark taskbar gives 0x80FFFFFF. A clear pixel is 0 rather than transparent
      // white: drawn through the mask, the colour is XORed onto the screen, and only 0 leaves it
      // unchanged.
      px[static_cast<std::size_t>(y) * w + x] = a ? (a << 24) | rgb : 0;
      // The leftmost pixel is the highest bit: x = 10 falls in byte 1 as 0x80 >> 2, or 0x20.
      if (a == 0) mask[static_cast<std::size_t>(y) * mask_stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  HBITMAP mask_bitmap = CreateBitmap(w, h, 1, 1, mask.data());
  HICON icon = nullptr;
  if (mask_bitmap) {
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmMask = mask_bitmap;
    ii.hbmColor = color;
    icon = CreateIconIndirect(&ii);  // copies both bitmaps
    DeleteObject(mask_bitmap);
  }
  DeleteObject(color);
  return icon;
}

}  // namespace zubi::win32
