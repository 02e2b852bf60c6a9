// What the audio-hardware tab's logic (config_hw.h) needs of its window. Every call comes on the
// user-interface thread.
#pragma once

#include <string>

namespace core {

enum class DeviceList { Microphone, Speaker };  // lists 1001 and 1002
enum class LevelSlider { Microphone, Speaker };  // sliders 1006 and 1007

struct HwTexts {
    std::wstring hint;
    std::wstring microphone;
    std::wstring speaker;
};

class ConfigHwView {
public:
    virtual ~ConfigHwView() = default;

    virtual void set_texts(const HwTexts& texts) = 0;
    // Appends `name` to a device list with the stack's device index as its item data, and
    // selects the new entry when `select`. Sends no change back to the logic.
    virtual void add_device(DeviceList list, const std::wstring& name, int device, bool select) = 0;
    // The item data of a list's selected entry; -1 without a selection.
    virtual int selected_device(DeviceList list) const = 0;
    // Slider positions 0 to 100; no change is sent back.
    virtual void set_levels(int microphone, int speaker) = 0;
    // Meters 1004 and 1005, 0 to 100.
    virtual void set_meters(int microphone, int speaker) = 0;
    // Text of the loop-back test button 1003.
    virtual void set_test_button(const std::wstring& text) = 0;
};

}  // namespace core
