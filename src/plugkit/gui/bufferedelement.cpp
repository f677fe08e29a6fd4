/*
 * Builds the buffered element bases: each constructor passes context and flags on to UIElement and
 * allocates its images through makeOwned before the derived element's constructor body runs.
 */
#include "plugkit/gui/bufferedelement.h"

namespace plugkit {

// The colour, depth and material images each have a matching L8 opacity image, and all six are
// left unsized.
UIBufferedElementPBR::UIBufferedElementPBR(UIContext& context, uint32_t flags)
    : UIElement(context, flags),
      diffuseBuf_(makeOwned<OwnedImage<RGBA>>()),
      depthBuf_(makeOwned<OwnedImage<L16>>()),
      materialBuf_(makeOwned<OwnedImage<RGBA>>()),
      diffuseOpacityBuf_(makeOwned<OwnedImage<L8>>()),
      depthOpacityBuf_(makeOwned<OwnedImage<L8>>()),
      materialOpacityBuf_(makeOwned<OwnedImage<L8>>())
{
}

// The members free the images, pixels and all.
UIBufferedElementPBR::~UIBufferedElementPBR() = default;

UIBufferedElementRaw::UIBufferedElementRaw(UIContext& context, uint32_t flags)
    : UIElement(context, flags),
      rawBuf_(makeOwned<OwnedImage<RGBA>>()),
      opacityBuf_(makeOwned<OwnedImage<L8>>())
{
}

UIBufferedElementRaw::~UIBufferedElementRaw() = default;

} // namespace plugkit
