// Per-component persistent state and component scopes.
//
// `state<T>(initial)` hands out a slot of the innermost open node that holds last frame's
// value, found again by the node's key and the order of the calls within the node. Slots live
// in two static buffers used alternately, so only trivially copyable types can be kept; a
// growable `Array` keeps its items in the node's pool and only its header in the slot.
//
//     void Switch(s64 index, bool shuffle) {
//         bool* on = state<bool>();
//         f32* progress = state<f32>(0.0f);
//         f64 dt = component(use_delta_time);
//         ...
//     }
//     component(format("switch-%", index), Switch, index, shuffle);
#pragma once

#include <type_traits>
#include <utility>

#include "tessary/base/base.h"
#include "tessary/core/tessary.h"

namespace tessary {

template <typename T>
struct Is_Resizable : std::false_type {};
template <typename T>
struct Is_Resizable<Array<T>> : std::true_type {};
template <typename T>
inline constexpr bool is_resizable = Is_Resizable<T>::value;

template <typename T>
constexpr String type_name() {
    constexpr const char* pretty = __PRETTY_FUNCTION__;
    constexpr s64 length = c_string_length(pretty);
    s64 start = 0;
    for (s64 i = 0; i + 3 < length; i += 1) {
        if (pretty[i] == 'T' && pretty[i + 1] == ' ' && pretty[i + 2] == '=' && pretty[i + 3] == ' ') {
            start = i + 4;
            break;
        }
    }
    s64 end = start;
    while (end < length && pretty[end] != ';' && pretty[end] != ']') end += 1;
    return {end - start, pretty + start};
}

// The allocator of the innermost open node's pool.
Allocator node_pool();
// Frees every pool slot that was not claimed during the frame just drawn.
void release_idle_pools();

struct State_Slot {
    u8* memory;
    s64 size;
};
State_Slot begin_state_slot(s64 type_size, String type_name);
void finish_state_slot(State_Slot slot);

template <typename T>
T* state(const T& initial) {
    static_assert(std::is_trivially_copyable_v<T>, "state slots are copied byte-wise between frames");
    State_Slot slot = begin_state_slot(sizeof(T), type_name<T>());
    memcpy(static_cast<void*>(slot.memory), &initial, sizeof(T));
    if constexpr (is_resizable<T>) reinterpret_cast<T*>(slot.memory)->allocator = node_pool();
    finish_state_slot(slot);
    return reinterpret_cast<T*>(slot.memory);
}

template <typename T>
T* state() {
    return state<T>(T{});
}

struct Scope_Opening {
    s64 parent_index;
    u64 scope_key;
    s64 node_index;
};
Scope_Opening open_scope(u64 key);
void close_scope(const Scope_Opening& opening);

template <typename R>
struct Component_Result {
    R value;
    operator R() const { return value; }
};
template <>
struct Component_Result<void> {};

// Runs a component call inside a scope node keyed by the call site, or by a key string given
// first; the value is the call's result: `f64 dt = component(use_delta_time);`.
template <typename F, typename... Args>
struct component : Component_Result<std::invoke_result_t<F, Args...>> {
    component(F&& call, Args&&... args, Call_Site site = {}) {
        run(open_scope(node_key({}, site)), call, std::forward<Args>(args)...);
    }
    component(String key, F&& call, Args&&... args, Call_Site site = {}) {
        run(open_scope(node_key(key, site)), call, std::forward<Args>(args)...);
    }

private:
    template <typename... A>
    void run(Scope_Opening opening, F& call, A&&... args) {
        if constexpr (std::is_void_v<std::invoke_result_t<F, Args...>>) {
            call(std::forward<A>(args)...);
        } else {
            this->value = call(std::forward<A>(args)...);
        }
        close_scope(opening);
    }
};

template <typename F, typename... Args>
component(F&&, Args&&...) -> component<F, Args...>;
template <typename F, typename... Args>
component(String, F&&, Args&&...) -> component<F, Args...>;

}  // namespace tessary
