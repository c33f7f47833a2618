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
//         f64 dt = COMPONENT(use_delta_time);
//         ...
//     }
//     COMPONENT(format("switch-%", index), Switch, index, shuffle);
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

// A slot taken for this frame, and where its value of last frame is (none in the node's first
// frame with the slot). One call, and the copy of a size known where the type is.
struct State_Slot {
    u8* memory;
    const u8* previous;
};
State_Slot take_state_slot(s64 type_size, String type_name);

template <typename T>
T* state(const T& initial) {
    static_assert(std::is_trivially_copyable_v<T>, "state slots are copied byte-wise between frames");
    State_Slot slot = take_state_slot(sizeof(T), type_name<T>());
    T* value = reinterpret_cast<T*>(slot.memory);
    if constexpr (is_resizable<T>) {
        // Claimed every frame, so that the pool is not released as idle.
        Allocator pool = node_pool();
        if (slot.previous) {
            memcpy(static_cast<void*>(value), slot.previous, sizeof(T));
        } else {
            memcpy(static_cast<void*>(value), &initial, sizeof(T));
            value->allocator = pool;
        }
    } else {
        memcpy(static_cast<void*>(value), slot.previous ? slot.previous : reinterpret_cast<const u8*>(&initial),
               sizeof(T));
    }
    return value;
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

// The component's call in a scope node of the given key.
template <typename F, typename... Args>
decltype(auto) run_in_scope(u64 key, F&& call, Args&&... args) {
    Scope_Opening opening = open_scope(key);
    if constexpr (std::is_void_v<std::invoke_result_t<F, Args...>>) {
        call(std::forward<Args>(args)...);
        close_scope(opening);
    } else {
        auto result = call(std::forward<Args>(args)...);
        close_scope(opening);
        return result;
    }
}

// Runs a component call inside a scope node keyed by the call site (or by a key string or
// `numbered_key` given first) and returns the call's result. Use it through the `COMPONENT`
// macro below, which supplies the call site.
template <typename F, typename... Args>
decltype(auto) run_component(Call_Site site, String key, F&& call, Args&&... args) {
    return run_in_scope(node_key(key, site), std::forward<F>(call), std::forward<Args>(args)...);
}

template <typename F, typename... Args>
decltype(auto) run_component(Call_Site, Key_Hash key, F&& call, Args&&... args) {
    return run_in_scope(combine_key(current_tessary->scope_key, key.hash), std::forward<F>(call),
                        std::forward<Args>(args)...);
}

template <typename F, typename... Args>
    requires std::is_invocable_v<F, Args...>
decltype(auto) run_component(Call_Site site, F&& call, Args&&... args) {
    return run_component(site, String{}, std::forward<F>(call), std::forward<Args>(args)...);
}

}  // namespace tessary

// COMPONENT(App);  f64 dt = COMPONENT(use_delta_time);  COMPONENT(key, Switch, index, shuffle);
// A macro only because the call site must be taken where the component is called.
#define COMPONENT(...) ::tessary::run_component(::tessary::Call_Site{}, __VA_ARGS__)
