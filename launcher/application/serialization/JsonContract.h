#pragma once
#include <tuple>

namespace launcher::application::serialization {

// One property of an object contract: its JSON name, the member it maps to, and whether a read
// must find it (null counts as present).
template <class Owner, class Member>
struct JsonField {
    const char* Name;
    Member Owner::*Pointer;
    bool Required = false;
};

template <class Owner, class Member>
JsonField(const char*, Member Owner::*) -> JsonField<Owner, Member>;
template <class Owner, class Member>
JsonField(const char*, Member Owner::*, bool) -> JsonField<Owner, Member>;

// Specialised for every registered object type (JsonContracts.h) with
//   static constexpr const char* Name;     the type's name, for errors
//   static constexpr auto Fields;          a tuple of JsonField in writing order
// Messages declare their Type member last, so "type" is written last.
template <class T>
struct JsonContract;

template <class T>
concept JsonObjectContract = requires {
    JsonContract<T>::Name;
    JsonContract<T>::Fields;
};

}  // namespace launcher::application::serialization
