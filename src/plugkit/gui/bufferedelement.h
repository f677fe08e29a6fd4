#pragma once
// UIBufferedElementPBR and UIBufferedElementRaw: element bases that own offscreen images for a
// derived element to draw into before it copies or blends them onto the layers. The bases
// make the images empty and free them with the element; they never size them and add no
// drawing of their own, so what is drawn, and how large the images are and when they are
// sized, is the derived element's business. They are made only through a derived class.
#include "plugkit/core/alloc.h"
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/image.h"
#include "plugkit/gui/element.h"

#include <cstdint>

namespace plugkit {

class UIBufferedElementPBR : public UIElement {
public:
    ~UIBufferedElementPBR() override;

protected:
    // context and flags as UIElement's. The six images start with no pixels.
    UIBufferedElementPBR(UIContext& context, uint32_t flags);

    // [pool worker] The task drawing this element. Valid as long as the element.
    OwnedImage<RGBA>& diffuseBuffer() { return *diffuseBuf_; }
    OwnedImage<L16>& depthBuffer() { return *depthBuf_; }
    OwnedImage<RGBA>& materialBuffer() { return *materialBuf_; }
    OwnedImage<L8>& diffuseOpacityBuffer() { return *diffuseOpacityBuf_; }
    OwnedImage<L8>& depthOpacityBuffer() { return *depthOpacityBuf_; }
    OwnedImage<L8>& materialOpacityBuffer() { return *materialOpacityBuf_; }

private:
    Owned<OwnedImage<RGBA>> diffuseBuf_;
    Owned<OwnedImage<L16>> depthBuf_;
    Owned<OwnedImage<RGBA>> materialBuf_;
    Owned<OwnedImage<L8>> diffuseOpacityBuf_;
    Owned<OwnedImage<L8>> depthOpacityBuf_;
    Owned<OwnedImage<L8>> materialOpacityBuf_;
};

class UIBufferedElementRaw : public UIElement {
public:
    ~UIBufferedElementRaw() override;

protected:
    // context and flags as UIElement's. Both images start with no pixels.
    UIBufferedElementRaw(UIContext& context, uint32_t flags);

    // [pool worker] The task drawing this element. Valid as long as the element.
    OwnedImage<RGBA>& rawBuffer() { return *rawBuf_; }
    OwnedImage<L8>& opacityBuffer() { return *opacityBuf_; }

private:
    Owned<OwnedImage<RGBA>> rawBuf_;
    Owned<OwnedImage<L8>> opacityBuf_;
};

} // namespace plugkit
