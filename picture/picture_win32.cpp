#include <windows.h>
#include <ole2.h>
#include <olectl.h>
#include <wincodec.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "picture/picture.h"
#include "picture/picture_texture.h"
#include "picture/rgba_image.h"
#include "platform/gl.h"
#include "platform/messages.h"
#include "resources/resource.h"

// The system's picture services decode JPEG, GIF and BMP into a picture object, which renders itself into a
// 32-bit DIB section of any size; PNG, which they do not read, is decoded by the system's image codecs (Windows
// Imaging Component) into a bitmap that GDI stretches the same way. Decoding and stretching are the system's calls
// here.

namespace qv {

struct DecodedPicture {
    IPicture* object;            // the owned reference, for JPEG, GIF and BMP; null for a PNG
    int32_t himetricWidth = 0;   // the picture's size in HIMETRIC units (0.01 mm), as the object reports it
    int32_t himetricHeight = 0;
    HBITMAP decoded = nullptr;   // a PNG: its pixels, 32-bit top-down, premultiplied; owned
    int32_t width = 0;           // the PNG's size in pixels
    int32_t height = 0;
};

namespace {

constexpr int kHimetricPerInch = 2540;
constexpr int kPathChars = 260;  // 259 characters and the terminator

// The picture record takes over the reference; without one the reference is dropped.
DecodedPicture* Wrap(IPicture* object) {
    DecodedPicture* picture = new (std::nothrow) DecodedPicture{object};
    if (!picture) {
        object->Release();
        return nullptr;
    }
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    object->get_Width(&width);
    object->get_Height(&height);
    picture->himetricWidth = width;
    picture->himetricHeight = height;
    return picture;
}

HMODULE ModuleInstance() { return static_cast<HMODULE>(ResourceModule()); }

bool IsPngFile(const WCHAR* path) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    uint8_t head[8] = {};
    DWORD read = 0;
    const bool png = ReadFile(file, head, sizeof head, &read, nullptr) && read == sizeof head &&
                     std::memcmp(head, kSignature, sizeof head) == 0;
    CloseHandle(file);
    return png;
}

// The PNG's first frame decoded whole, as OLE decodes a picture whole when it loads it: a damaged file fails here,
// as do sizes beyond the module's bounds, refused before anything is allocated for the pixels. Transparent pixels
// come out black, as a GIF's do. COM is set up for the decoding only and left as it was.
HBITMAP DecodePng(const WCHAR* path, int32_t* width, int32_t* height) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HBITMAP bitmap = nullptr;
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    GUID container = {};
    UINT w = 0, h = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                     &decoder)) &&
        SUCCEEDED(decoder->GetContainerFormat(&container)) && IsEqualGUID(container, GUID_ContainerFormatPng) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && PictureSizeAllowed(w, h) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom))) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(w);
        info.bmiHeader.biHeight = -static_cast<LONG>(h);  // top-down, as the decoder writes rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const UINT stride = w * 4;
        if (bitmap && (!bits || FAILED(converter->CopyPixels(nullptr, stride, stride * h, static_cast<BYTE*>(bits))))) {
            DeleteObject(bitmap);
            bitmap = nullptr;
        }
    }
    if (converter) converter->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    if (factory) factory->Release();
    if (SUCCEEDED(com)) CoUninitialize();
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return bitmap;
}

void DeleteBitmap(PictureTexture* texture) {
    if (texture->bitmap) DeleteObject(static_cast<HBITMAP>(texture->bitmap));
    texture->bitmap = nullptr;
    texture->pixels = nullptr;
}

}  // namespace

bool PictureTexture::LoadFromResource(int resourceId) {
    if (picture) Release();
    const HMODULE module = ModuleInstance();
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), "IPIC");
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return false;
    const void* bytes = LockResource(loaded);
    const DWORD size = SizeofResource(module, found);
    if (!bytes || size == 0) return false;

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return false;
    void* copy = GlobalLock(block);
    if (!copy) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(copy, bytes, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
        GlobalFree(block);
        return false;
    }
    IPicture* object = nullptr;
    const HRESULT decoded =
        OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&object));
    stream->Release();  // frees the block too
    if (FAILED(decoded) || !object) return false;
    picture = Wrap(object);
    if (!picture) return false;
    MeasurePixels();
    return true;
}

bool PictureTexture::LoadFromPath(const char* path) {
    if (picture) Release();
    if (!path) return false;
    WCHAR wide[kPathChars];
    // A path that does not fit in 260 wide characters (terminator included) fails the conversion.
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kPathChars) == 0) return false;
    // The file's first bytes choose the decoder, whatever it is called.
    if (IsPngFile(wide)) {
        int32_t width = 0, height = 0;
        HBITMAP decoded = DecodePng(wide, &width, &height);
        if (!decoded) return false;
        picture = new (std::nothrow) DecodedPicture{nullptr};
        if (!picture) {
            DeleteObject(decoded);
            return false;
        }
        picture->decoded = decoded;
        picture->width = width;
        picture->height = height;
        return true;
    }
    IPicture* object = nullptr;
    const HRESULT decoded = OleLoadPicturePath(wide, nullptr, 0, 0, IID_IPicture, reinterpret_cast<void**>(&object));
    if (FAILED(decoded) || !object) return false;
    picture = Wrap(object);
    return picture != nullptr;
}

void PictureTexture::MeasurePixels() {
    pixelWidth = pixelHeight = 0;
    if (!picture) return;
    if (picture->decoded) {
        pixelWidth = picture->width;
        pixelHeight = picture->height;
        return;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    pixelWidth = MulDiv(picture->himetricWidth, GetDeviceCaps(dc, LOGPIXELSX), kHimetricPerInch);
    pixelHeight = MulDiv(picture->himetricHeight, GetDeviceCaps(dc, LOGPIXELSY), kHimetricPerInch);
    DeleteDC(dc);
}

bool PictureTexture::Render() {
    DeleteBitmap(this);
    if (!picture) return false;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = pixelWidth;
    info.bmiHeader.biHeight = pixelHeight;  // positive: rows run bottom-up, as a texture's do
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits) {
        if (dib) DeleteObject(dib);
        DeleteDC(dc);
        return false;
    }
    HGDIOBJ previous = SelectObject(dc, dib);
    // The picture object stretches with the DC's own mode. A new DC's mode, BLACKONWHITE, ANDs together the colour
    // bytes of every source pixel it drops when it shrinks a picture, which cuts bright contour lines across smooth
    // gradients; HALFTONE averages the dropped pixels instead (it wants the brush origin set after it).
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    if (picture->decoded) {
        HDC source = CreateCompatibleDC(nullptr);
        HGDIOBJ held = source ? SelectObject(source, picture->decoded) : nullptr;
        const bool drawn = source && StretchBlt(dc, 0, 0, pixelWidth, pixelHeight, source, 0, 0, picture->width,
                                                picture->height, SRCCOPY);
        if (source) {
            SelectObject(source, held);
            DeleteDC(source);
        }
        if (!drawn) {
            SelectObject(dc, previous);
            DeleteDC(dc);
            DeleteObject(dib);
            return false;
        }
    } else {
        // The source rectangle starts at the top and runs downwards: HIMETRIC space has y up, the DIB is upright.
        picture->object->Render(dc, 0, 0, pixelWidth, pixelHeight, 0, picture->himetricHeight,
                                picture->himetricWidth, -picture->himetricHeight, nullptr);
    }
    GdiFlush();
    SelectObject(dc, previous);
    DeleteDC(dc);  // the DIB section's pixels stay until the bitmap itself is deleted
    bitmap = dib;
    pixels = static_cast<uint8_t*>(bits);
    BgraToOpaqueRgba(pixels, static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight));
    return true;
}

void PictureTexture::UploadTexture() {
    if (!pixels) return;
    textureName = UploadLinearTexture(pixelWidth, pixelHeight, pixels);
    DeleteBitmap(this);
}

void PictureTexture::Release() {
    if (picture) {
        if (picture->object) picture->object->Release();
        if (picture->decoded) DeleteObject(picture->decoded);
        delete picture;
        picture = nullptr;
    }
    pixelWidth = pixelHeight = 0;
    DeleteBitmap(this);
}

uint32_t LoadBitmapTexture(int bitmapId) {
    HBITMAP bitmap = LoadBitmapA(ModuleInstance(), MAKEINTRESOURCEA(bitmapId));
    if (!bitmap) return 0;
    BITMAP measure;
    std::memset(&measure, 0, sizeof measure);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc || GetObjectA(bitmap, sizeof measure, &measure) == 0 || measure.bmWidth <= 0 || measure.bmHeight <= 0) {
        if (dc) DeleteDC(dc);
        DeleteObject(bitmap);
        return 0;
    }
    const int width = measure.bmWidth;
    const int height = measure.bmHeight;
    HGDIOBJ previous = SelectObject(dc, bitmap);
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u));
    if (!buffer) {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
        MessageBoxA(nullptr, kTextureMemoryMessage, kTextureErrorCaption, MB_ICONERROR);
        PostQuitMessage(0);
        return 0;
    }
    // Buffer row r holds bitmap row height - 1 - r: the texture starts with the bitmap's bottom row.
    uint8_t* out = buffer;
    for (int r = 0; r < height; ++r) {
        for (int x = 0; x < width; ++x, out += 4) {
            const COLORREF colour = GetPixel(dc, x, height - 1 - r);
            out[0] = GetRValue(colour);
            out[1] = GetGValue(colour);
            out[2] = GetBValue(colour);
            out[3] = BrightnessAlpha(out[0], out[1], out[2]);
        }
    }
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    const uint32_t name = UploadBrightnessTexture(width, height, buffer);
    std::free(buffer);
    return name;
}

}  // namespace qv
