#include "quenlith/gui.h"

#include "plugkit/flatwidgets/filmstripknob.h"
#include "plugkit/flatwidgets/imageswitch.h"
#include "plugkit/graphics/embedded_image.h"
#include "plugkit/gui/sizeconstraints.h"
#include "quenlith/param_ids.h"
#include "quenlith/paramlabel.h"
#include "quenlith/resources.h"

namespace quenlith {

using plugkit::Box;
using plugkit::makeOwned;

const std::array<EditorLayout::Control, 11> EditorLayout::controls = {{
    {Kind::knob, kRateLeft, Box(142, 135, 206, 199)},
    {Kind::knob, kDepthLeft, Box(293, 135, 357, 199)},
    {Kind::knob, kOffsetLeft, Box(457, 135, 521, 199)},
    {Kind::toggle, kLfoModeLeft, Box(608, 159, 672, 185)},
    {Kind::knob, kRateRight, Box(142, 276, 206, 340)},
    {Kind::knob, kDepthRight, Box(293, 276, 357, 340)},
    {Kind::knob, kOffsetRight, Box(457, 276, 521, 340)},
    {Kind::toggle, kLfoModeRight, Box(608, 301, 672, 327)},
    {Kind::knob, kMix, Box(757, 135, 821, 199)},
    {Kind::knob, kFeedback, Box(757, 276, 821, 340)},
    {Kind::knob, kGain, Box(882, 201, 946, 265)},
}};

// Each display sits 6 pixels above its knob, 5 pixels further left and 8 further right; the
// first is one pixel taller than the rest.
const std::array<EditorLayout::Label, 9> EditorLayout::labels = {{
    {kRateLeft, Box(137, 108, 214, 129), true},
    {kDepthLeft, Box(288, 109, 365, 129), false},
    {kOffsetLeft, Box(452, 109, 529, 129), true},
    {kRateRight, Box(137, 250, 214, 270), true},
    {kDepthRight, Box(288, 250, 365, 270), false},
    {kOffsetRight, Box(452, 250, 529, 270), true},
    {kMix, Box(752, 109, 829, 129), false},
    {kFeedback, Box(752, 250, 829, 270), false},
    {kGain, Box(877, 175, 954, 195), true},
}};

namespace {

// The table and the client's parameter list are written together; a mismatch is a broken build.
template <class P>
P& paramAs(plugkit::Client& client, int index)
{
    P* param = client.isValidParamIndex(index) ? dynamic_cast<P*>(client.param(index)) : nullptr;
    if (!param)
        plugkit::fatalError("editor layout names a parameter of another kind");
    return *param;
}

} // namespace

QuenlithGUI::QuenlithGUI(plugkit::Client& client)
    : FlatBackgroundGUI(
          plugkit::makeSizeConstraintsFixed(EditorLayout::kWidth, EditorLayout::kHeight), resources::background()),
      client_(client)
{
    // Nothing draws on the lit layers: no lighting reaches past a changed area.
    setUpdateMargin(0);
    knobImage_ = plugkit::loadOwnedImage(resources::knobFilmstrip());
    switchOnImage_ = plugkit::loadOwnedImage(resources::switchOn());
    switchOffImage_ = plugkit::loadOwnedImage(resources::switchOff());
    font_ = makeOwned<plugkit::Font>(resources::font());
    addControls();
    addLabels();
}

// The widgets, which refer to the font and the pictures, are gone by now: the editor shell
// that createGUI makes destroys them (after closing the window) before this runs.
QuenlithGUI::~QuenlithGUI() = default;

void QuenlithGUI::addControls()
{
    plugkit::UIElement* made[EditorLayout::controls.size()];
    for (size_t i = 0; i < EditorLayout::controls.size(); ++i) {
        const EditorLayout::Control& c = EditorLayout::controls[i];
        if (c.kind == EditorLayout::Kind::knob)
            made[i] = addChild(
                makeOwned<plugkit::UIFilmstripKnob>(uiContext(), paramAs<plugkit::FloatParameter>(client_, c.param),
                    *knobImage_, EditorLayout::kKnobFrames, EditorLayout::kKnobSensitivity));
        else
            made[i] = addChild(makeOwned<plugkit::UIImageSwitch>(
                uiContext(), paramAs<plugkit::BoolParameter>(client_, c.param), *switchOnImage_, *switchOffImage_));
    }
    for (size_t i = 0; i < EditorLayout::controls.size(); ++i)
        made[i]->position(EditorLayout::controls[i].position);
}

void QuenlithGUI::addLabels()
{
    plugkit::UIElement* made[EditorLayout::labels.size()];
    for (size_t i = 0; i < EditorLayout::labels.size(); ++i) {
        const EditorLayout::Label& l = EditorLayout::labels[i];
        made[i] = addChild(makeOwned<UIParamLabel>(uiContext(), paramAs<plugkit::FloatParameter>(client_, l.param),
            *font_, EditorLayout::kLabelColor, EditorLayout::kLabelFontSize, l.showDecimals));
    }
    for (size_t i = 0; i < EditorLayout::labels.size(); ++i)
        made[i]->position(EditorLayout::labels[i].position);
}

} // namespace quenlith
