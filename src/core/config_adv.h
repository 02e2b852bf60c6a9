// The advanced tab of the settings dialog: the codec order (a working copy of `codec_list`,
// reordered or reset here and applied with the priorities 255 - place), the local ports for
// the next start, the scrambling modes, and the folder of call recordings.
//
// Runs on the user-interface thread. Nothing here writes the database: tables `system` and
// `codec` are rewritten from memory at shut-down. The stack's results are not looked at.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.h"
#include "core/config_adv_view.h"

namespace core {

using CodecOrder = std::array<CodecEntry, CODEC_COUNT>;

// The order "*" restores: G729, iLBC, G723.1 (id "G723"), PCMA, PCMU.
CodecOrder default_codec_order();

// A port field's value: the text's leading decimal number (at most its first 31 characters;
// no number gives 0), cut to 16 bits; `fallback` when that is 0.
uint16_t port_from_text(std::wstring_view text, uint16_t fallback);

class ConfigAdv {
public:
    explicit ConfigAdv(ConfigAdvView& view);
    ConfigAdv(const ConfigAdv&) = delete;
    ConfigAdv& operator=(const ConfigAdv&) = delete;

    // The tab's initialisation: ports, boxes, the working copy of `codec_list` shown, texts and
    // the recording folder.
    void init();

    // "+" and "-": the selected codec changes places with the shown codec above or below it
    // and stays selected; nothing at the list's ends or without a selection. Entries that the
    // list does not show (an empty name or id) keep their places.
    void on_codec_up();
    void on_codec_down();
    // "*": the working copy takes the default order (not applied before Apply).
    void on_reset_codecs();
    // Apply: the ports (used at the next start), `codec_list` with its priorities in the stack,
    // and the scrambling modes on.
    void on_apply();
    // "...": the chosen folder becomes `rcd_path`. A cancelled browser changes nothing; a path
    // that the field cannot hold whole is refused with a message and changes nothing.
    void on_browse_record_path();

    const CodecOrder& work_list() const { return work_; }

private:
    void fill_codec_list();
    void swap_shown(size_t upper, size_t lower);

    ConfigAdvView& view_;
    CodecOrder work_{};
    std::vector<size_t> shown_;  // places of `work_` in list order
};

}  // namespace core
