// The address book and the contact editor as the core tests see them: views that keep what the
// logic shows, answer what it asks from fields the test sets, and count calls off the UI thread.
// The page's editor runs the real editor logic on a test editor view, filled by the test.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/address_book_view.h"
#include "core/contact_editor.h"
#include "core/contact_editor_view.h"
#include "dial_test_view.h"

namespace coretest {

class TestEditorView : public core::ContactEditorView, public ThreadCheck {
public:
    void set_texts(const core::EditorTexts& t) override { check(); texts = t; }
    void set_choices(core::EditorList l, const std::vector<std::wstring>& n) override {
        check();
        choices[index(l)] = n;
        selected[index(l)] = -1;
    }
    void select(core::EditorList l, int p) override { check(); selected[index(l)] = p; }
    int selection(core::EditorList l) const override { check(); return selected[index(l)]; }
    void set_name(const std::wstring& n) override { check(); name_ = n; }
    void set_number(const std::wstring& n) override { check(); number_ = n; }
    std::wstring name() const override { check(); return name_; }
    std::wstring number() const override { check(); return number_; }
    void focus_name() override { check(); ++name_focused; }
    void replace_field(core::EditorField f, const std::wstring& t, size_t c) override {
        check();
        (f == core::EditorField::Name ? name_ : number_) = t;
        caret = c;
        ++replaced;
    }
    void end(bool a) override { check(); ended = a; }

    static size_t index(core::EditorList l) { return static_cast<size_t>(l); }

    core::EditorTexts texts;
    std::array<std::vector<std::wstring>, 3> choices;  // by EditorList
    std::array<int, 3> selected = {-1, -1, -1};
    std::wstring name_, number_;
    int name_focused = 0;
    size_t caret = 0;
    int replaced = 0;
    std::optional<bool> ended;
};

// What the subscriber does in the editor: the fields it types (none: left as shown), the list
// positions it picks, and whether it applies or cancels.
struct EditorInput {
    std::optional<std::wstring> name, number;
    std::optional<int> device, group, number_type;
    bool apply = true;
};

class TestAddressBookView : public core::AddressBookView, public ThreadCheck {
public:
    void show_tree(const std::vector<core::GroupNode>& g) override {
        check();
        groups = g;
        pick.reset();
        ++trees;
    }
    void add_contact_node(int group, const core::ContactNode& node) override {
        check();
        for (core::GroupNode& g : groups)
            if (g.group == group) g.contacts.push_back(node);
    }
    void remove_contact_node(int slot) override {
        check();
        for (core::GroupNode& g : groups)
            for (auto it = g.contacts.begin(); it != g.contacts.end(); ++it)
                if (it->slot == slot) {
                    g.contacts.erase(it);
                    return;
                }
    }
    std::optional<core::TreePick> selection() const override { check(); return pick; }
    void set_busy_line(const std::wstring& t) override {
        check();
        busy = t;
        busy_lines.push_back(t);
    }
    std::optional<int> choose_command(const core::AddressMenu& m) override {
        check();
        menu = m;
        ++menus;
        if (commands.empty()) return std::nullopt;
        const std::optional<int> c = commands.front();
        commands.pop_front();
        return c;
    }
    bool run_editor(ContactRecord& record, const std::wstring& number, const core::ContactNames& names) override {
        check();
        editor_numbers.push_back(number);
        const EditorInput input = inputs.empty() ? EditorInput{{}, {}, {}, {}, {}, false} : inputs.front();
        if (!inputs.empty()) inputs.pop_front();
        TestEditorView view;
        core::ContactEditor editor(view, record, names, number);
        editor.init(0);
        shown_names.push_back(view.name_);
        shown_numbers.push_back(view.number_);
        if (input.name) view.name_ = *input.name;
        if (input.number) view.number_ = *input.number;
        if (input.device) view.selected[TestEditorView::index(core::EditorList::Device)] = *input.device;
        if (input.group) view.selected[TestEditorView::index(core::EditorList::Group)] = *input.group;
        if (input.number_type) view.selected[TestEditorView::index(core::EditorList::NumberType)] = *input.number_type;
        if (input.apply)
            editor.on_apply();
        else
            editor.on_cancel();
        return view.ended.value_or(false);
    }

    // Selects the item of slot `slot`, or group node `group`.
    void select_slot(int slot) { pick = core::TreePick{0, slot}; }
    void select_group(int group) { pick = core::TreePick{group, -1}; }
    // The names under group `group` in the tree, in their order.
    std::vector<std::wstring> names_in(int group) const {
        std::vector<std::wstring> names;
        for (const core::GroupNode& g : groups)
            if (g.group == group)
                for (const core::ContactNode& c : g.contacts) names.push_back(c.name);
        return names;
    }
    size_t items() const {
        size_t n = 0;
        for (const core::GroupNode& g : groups) n += g.contacts.size();
        return n;
    }

    std::vector<core::GroupNode> groups;
    int trees = 0;
    std::optional<core::TreePick> pick;
    std::wstring busy;
    std::vector<std::wstring> busy_lines;
    core::AddressMenu menu;
    int menus = 0;
    std::deque<std::optional<int>> commands;  // what the next menus choose
    std::deque<EditorInput> inputs;           // what the next editors get
    std::vector<std::wstring> editor_numbers, shown_names, shown_numbers;
};

}  // namespace coretest
