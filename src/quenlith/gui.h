#pragma once
// QuenlithGUI: the product's editor, a fixed 1000 x 400 window. A background picture with nine
// knobs, two LFO-mode switches and nine value labels over it, all drawn on the raw layer. The
// editor owns the decoded pictures and the font its widgets share; the client creates it the
// first time the host asks for the editor or its size, and destroys it with itself.
#include "plugkit/client/client.h"
#include "plugkit/flatwidgets/flatbackground.h"
#include "plugkit/graphics/font.h"
#include "plugkit/graphics/image.h"
#include "plugkit/math/box.h"

#include <array>

namespace quenlith {

struct EditorLayout {
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 400;
    static constexpr int kKnobFrames = 65;
    static constexpr float kKnobSensitivity = 0.25f;
    static constexpr int kLabelFontSize = 12;
    static constexpr plugkit::RGBA kLabelColor{226, 226, 226, 255};

    enum class Kind { knob, toggle };
    struct Control {
        Kind kind;
        int param;
        plugkit::Box position; // window coordinates, max exclusive
    };
    struct Label {
        int param;
        plugkit::Box position;
        bool showDecimals;
    };

    // In the order the editor adds them: the controls, then the labels. The artwork was drawn
    // for exactly these places.
    static const std::array<Control, 11> controls;
    static const std::array<Label, 9> labels;
};

class QuenlithGUI : public plugkit::FlatBackgroundGUI {
public:
    // Make it with plugkit::createGUI<QuenlithGUI>(client): the client's parameters must
    // outlive the editor. Embedded artwork that does not decode stops the program.
    explicit QuenlithGUI(plugkit::Client& client);
    ~QuenlithGUI() override;

    plugkit::Client& client() const { return client_; }
    plugkit::Font& font() const { return *font_; }
    const plugkit::OwnedImage<plugkit::RGBA>& knobImage() const { return *knobImage_; }
    const plugkit::OwnedImage<plugkit::RGBA>& switchOnImage() const { return *switchOnImage_; }
    const plugkit::OwnedImage<plugkit::RGBA>& switchOffImage() const { return *switchOffImage_; }

private:
    void addControls();
    void addLabels();

    plugkit::Client& client_;
    plugkit::Owned<plugkit::Font> font_;
    plugkit::Owned<plugkit::OwnedImage<plugkit::RGBA>> knobImage_;
    plugkit::Owned<plugkit::OwnedImage<plugkit::RGBA>> switchOnImage_;
    plugkit::Owned<plugkit::OwnedImage<plugkit::RGBA>> switchOffImage_;
};

} // namespace quenlith
