// What the advanced tab's logic (config_adv.h) needs of its window. Every call comes on the
// user-interface thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace core {

struct AdvTexts {
    std::wstring codec_label;
    std::wstring apply;
    std::wstring record_path;
};

// One entry of the codec list: the label shown and the codec id as the entry's item data.
struct CodecItem {
    std::wstring name;
    std::string value;
};

class ConfigAdvView {
public:
    virtual ~ConfigAdvView() = default;

    virtual void set_texts(const AdvTexts& texts) = 0;
    // The hidden port fields 1048 (SIP) and 1049 (RTP base).
    virtual void set_ports(const std::wstring& sip, const std::wstring& rtp) = 0;
    virtual std::wstring sip_port_text() const = 0;
    virtual std::wstring rtp_port_text() const = 0;
    // The hidden boxes 1009 (RTP redundancy) and 1010 (platform encryption).
    virtual void set_boxes(bool rtp_red, bool encrypt) = 0;
    // Rebuilds codec list 1068 with these entries, in order, none selected.
    virtual void set_codecs(const std::vector<CodecItem>& codecs) = 0;
    // Selects entry `index` of the codec list.
    virtual void select_codec(int index) = 0;
    // The codec list's selected entry, -1 without one.
    virtual int selected_codec() const = 0;
    // The read-only recording folder field 1158.
    virtual void set_record_path(const std::wstring& path) = 0;
    // The folder browser, owned by the tab: the chosen folder's path, or nothing when cancelled.
    virtual std::optional<std::wstring> choose_folder() = 0;
};

}  // namespace core
