#pragma once
// Callback: a function pointer with a context pointer, the plain form of a bound method. It
// refers to its target and never owns it, so the target must outlive every call; it never
// allocates and is cheap to copy.
#include <type_traits>

namespace plugkit {

template <class Signature>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
public:
    using Function = R (*)(void* context, Args...);

    constexpr Callback() = default;
    constexpr Callback(void* context, Function target) : context_(context), function_(target) { }

    // Calls `callable` (a lambda or any function object), which must outlive the callback.
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Callback> && std::is_invocable_r_v<R, F&, Args...>) static Callback
        to(F& callable)
    {
        using Target = std::remove_reference_t<F>;
        return {const_cast<void*>(static_cast<const void*>(&callable)),
            [](void* context, Args... args) -> R { return (*static_cast<Target*>(context))(args...); }};
    }

    // Calls object->Method(args...).
    template <auto Method, class C>
    static Callback bind(C* object)
    {
        return {static_cast<void*>(object),
            [](void* context, Args... args) -> R { return (static_cast<C*>(context)->*Method)(args...); }};
    }

    R operator()(Args... args) const { return function_(context_, args...); }
    explicit operator bool() const { return function_ != nullptr; }
    void* context() const { return context_; }
    Function function() const { return function_; }

private:
    void* context_ = nullptr;
    Function function_ = nullptr;
};

} // namespace plugkit
