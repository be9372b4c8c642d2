/*
 * Works out the input mode afresh from capture_slot and active_form on each call, and edits the
 * live bindings table in place, so later events are matched against the changed binding.
 */
#include "input/capture.h"

#include "forms/form.h"
#include "input/bindings.h"

#include <cassert>

InputMode input_mode() {
    if (capture_slot != nullptr) {
        return INPUT_CAPTURE;
    }
    return active_form != nullptr ? INPUT_FORM : INPUT_FREE;
}

void capture_finish(std::uint8_t source, std::uint8_t joystick, std::uint32_t code) {
    assert(capture_slot != nullptr && "a capture is finished only while one is pending");
    if (source != SOURCE_NONE) {
        // A joystick control: the key stays.
        capture_slot->source = source;
        capture_slot->joystick = joystick;
        capture_slot->control = static_cast<std::uint8_t>(code & 0xFFu);
    } else {
        // A key: the joystick control stays.
        capture_slot->key = code;
    }
    // Cleared last because the writes above go through this pointer.
    capture_slot = nullptr;
}

void binding_clear() {
    // Backspace asks for this whatever has the focus, so another kind of item is an ordinary case.
    const FormItem* item = form_focused_item();
    if (item == nullptr || item->kind != ITEM_BINDING) {
        return;
    }
    ActionBinding* slot = binding_find(item->data.action);
    if (slot == nullptr) {
        return;
    }
    slot->source = SOURCE_NONE;
    slot->key = 0;
}
