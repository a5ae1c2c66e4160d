// The component types that content files (scenes, object templates) may name, per Engine: a type
// name gives the factory that adds the component and the named fields a file may set.
//
//   auto& registry = content::ComponentRegistry::Of(engine);
//   registry.Enum<GunType>({{"Shotgun", GunType::Shotgun}, ...});
//   registry.Register<qv_Gun>("qv_Gun")
//       .Field("Damage", &qv_Gun::Damage)
//       .Field("muzzle", &qv_Gun::muzzle)               // engine::Weak<Transform>: {"ref": "path"}
//       .TemplateName("bulletPrefab", &qv_Gun::bulletPrefab)
//       .Property<float>("radius", &SphereCollider::SetRadius)
//       .Custom("states", apply, validate);
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/math.hpp"
#include "platform/engine/animation_curve.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"

namespace engine {
class Engine;
}

namespace content {

using Json = nlohmann::json;

class ComponentRegistry;
struct TypeDef;

// Does a registered type derive from (or equal) a given class? Used to check that a reference's
// target object holds the component the field wants, before anything is built.
using AcceptsFn = bool (*)(const TypeDef&);

// What a field's check sees while a document is validated.
class FieldCheck {
 public:
  virtual ~FieldCheck() = default;
  virtual const ComponentRegistry& Registry() const = 0;
  // A template of this document, of a file it includes, or already in the engine's library.
  virtual bool TemplateKnown(std::string_view name) const = 0;
  // A reference to check once every object of the document is known. `accepts` null: any object.
  virtual void AddReference(std::string path, AcceptsFn accepts, std::string typeName) = 0;

  // Records what was expected (the error text after "expected") and returns false.
  bool Fail(std::string expected) {
    expected_ = std::move(expected);
    item_ = ItemText();
    return false;
  }
  // List codecs name the item being checked, so failures and references say where they are.
  void EnterItem(std::size_t index) { items_.push_back(index); }
  void LeaveItem() { items_.pop_back(); }
  // "item 2: " (nested lists: "item 2: item 0: "), or empty outside lists.
  std::string ItemText() const {
    std::string out;
    for (std::size_t i : items_) out += "item " + std::to_string(i) + ": ";
    return out;
  }
  const std::string& Expected() const { return expected_; }
  // Where the last failure lay (see ItemText).
  const std::string& Item() const { return item_; }
  void ClearFailure() {
    expected_.clear();
    item_.clear();
    items_.clear();
  }

 private:
  std::string expected_;
  std::string item_;
  std::vector<std::size_t> items_;
};

// What a field's setter sees while a validated document is built.
class FieldApply {
 public:
  virtual ~FieldApply() = default;
  virtual const ComponentRegistry& Registry() const = 0;
  // The object at a path of names within the document part being built (the scene, or one
  // template); the first name is a root's.
  virtual engine::SceneObject* FindObject(std::string_view path) const = 0;
};

struct FieldDef {
  std::string name;
  std::function<bool(const Json&, FieldCheck&)> check;
  std::function<void(engine::Component&, const Json&, FieldApply&)> apply;
};

struct TypeDef {
  std::string name;
  std::function<engine::Component&(engine::SceneObject&)> add;
  // Throws a null pointer of the registered class: a handler for C* catches it exactly when the
  // class derives from C, which tells a reference check whether the target fits.
  void (*throwNull)() = nullptr;
  std::vector<FieldDef> fields;

  // Index of the field, or -1.
  int FieldIndex(std::string_view field) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == field) return static_cast<int>(i);
    return -1;
  }
};

template <typename C>
bool Accepts(const TypeDef& type) {
  try {
    type.throwNull();
  } catch (C*) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

// Enumeration members by name, for fields of enum type (a file gives the name or the number).
struct EnumTable {
  std::vector<std::pair<std::string, std::int64_t>> members;
  const std::int64_t* Find(std::string_view name) const {
    for (const auto& [n, v] : members)
      if (n == name) return &v;
    return nullptr;
  }
  bool HasValue(std::int64_t value) const {
    for (const auto& m : members)
      if (m.second == value) return true;
    return false;
  }
  std::string Names() const {
    std::string out;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i) out += i + 1 == members.size() ? " or " : ", ";
      out += members[i].first;
    }
    return out;
  }
};

// ---- codecs: how a JSON value checks and reads into a field of type V ----

template <typename V, typename Enable = void>
struct Codec;  // a field type with no codec: use Property or Custom

template <>
struct Codec<bool> {
  static bool Check(const Json& j, FieldCheck& c) { return j.is_boolean() || c.Fail("true or false"); }
  static void Read(const Json& j, bool& out, FieldApply&) { out = j.get<bool>(); }
};

template <>
struct Codec<int> {
  static bool Check(const Json& j, FieldCheck& c) {
    if (j.is_number_unsigned())
      return j.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
             c.Fail("an integer");
    if (!j.is_number_integer()) return c.Fail("an integer");
    const auto v = j.get<std::int64_t>();
    return (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) ||
           c.Fail("an integer");
  }
  static void Read(const Json& j, int& out, FieldApply&) { out = j.get<int>(); }
};

// Masks and counts: 0 to 4294967295.
template <>
struct Codec<std::uint32_t> {
  static bool Check(const Json& j, FieldCheck& c) {
    return (j.is_number_unsigned() &&
            j.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) ||
           (j.is_number_integer() && j.get<std::int64_t>() >= 0 &&
            j.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) ||
           c.Fail("an integer from 0 to 4294967295");
  }
  static void Read(const Json& j, std::uint32_t& out, FieldApply&) { out = j.get<std::uint32_t>(); }
};

template <>
struct Codec<float> {
  static bool Check(const Json& j, FieldCheck& c) { return j.is_number() || c.Fail("a number"); }
  static void Read(const Json& j, float& out, FieldApply&) { out = j.get<float>(); }
};

template <>
struct Codec<std::string> {
  static bool Check(const Json& j, FieldCheck& c) { return j.is_string() || c.Fail("a text"); }
  static void Read(const Json& j, std::string& out, FieldApply&) {
    out = j.get_ref<const std::string&>();
  }
};

namespace detail {
inline bool NumberList(const Json& j, std::size_t minSize, std::size_t maxSize) {
  if (!j.is_array() || j.size() < minSize || j.size() > maxSize) return false;
  for (const Json& e : j)
    if (!e.is_number()) return false;
  return true;
}
}  // namespace detail

template <>
struct Codec<core::Vector2> {
  static bool Check(const Json& j, FieldCheck& c) {
    return detail::NumberList(j, 2, 2) || c.Fail("[x, y]");
  }
  static void Read(const Json& j, core::Vector2& out, FieldApply&) {
    out = {j[0].get<float>(), j[1].get<float>()};
  }
};

template <>
struct Codec<core::Vector3> {
  static bool Check(const Json& j, FieldCheck& c) {
    return detail::NumberList(j, 3, 3) || c.Fail("[x, y, z]");
  }
  static void Read(const Json& j, core::Vector3& out, FieldApply&) {
    out = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
  }
};

// Euler angles in degrees, as the editor shows them.
template <>
struct Codec<core::Quaternion> {
  static bool Check(const Json& j, FieldCheck& c) {
    return detail::NumberList(j, 3, 3) || c.Fail("Euler angles [x, y, z] in degrees");
  }
  static void Read(const Json& j, core::Quaternion& out, FieldApply&) {
    out = core::math::Euler(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
  }
};

// core::Color is a 4-vector: [r, g, b] (opaque) or [r, g, b, a].
template <>
struct Codec<core::Color> {
  static bool Check(const Json& j, FieldCheck& c) {
    return detail::NumberList(j, 3, 4) || c.Fail("[r, g, b] or [r, g, b, a]");
  }
  static void Read(const Json& j, core::Color& out, FieldApply&) {
    out = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(),
           j.size() > 3 ? j[3].get<float>() : 1.0f};
  }
};

// A clip name, or {"name": ..., "length": seconds}.
template <>
struct Codec<engine::AudioClip> {
  static constexpr const char* kExpected =
      "a clip name or {\"name\": text, \"length\": seconds}";
  static bool Check(const Json& j, FieldCheck& c) {
    if (j.is_string()) return true;
    if (!j.is_object()) return c.Fail(kExpected);
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == "name" && it->is_string()) continue;
      if (it.key() == "length" && it->is_number() && it->get<float>() >= 0.0f) continue;
      return c.Fail(kExpected);
    }
    return true;
  }
  static void Read(const Json& j, engine::AudioClip& out, FieldApply&) {
    out = {};
    if (j.is_string()) {
      out.name = j.get<std::string>();
      return;
    }
    if (auto it = j.find("name"); it != j.end()) out.name = it->get<std::string>();
    if (auto it = j.find("length"); it != j.end()) out.length = it->get<float>();
  }
};

// A list of keys {"time": t, "value": v, "inTangent": a, "outTangent": b}; the tangents may be
// left out (flat). An empty list is a curve that is 0 everywhere.
template <>
struct Codec<engine::AnimationCurve> {
  static constexpr const char* kExpected =
      "a list of keys {\"time\": number, \"value\": number, \"inTangent\": number, "
      "\"outTangent\": number}";
  static bool Check(const Json& j, FieldCheck& c) {
    if (!j.is_array()) return c.Fail(kExpected);
    for (std::size_t i = 0; i < j.size(); ++i) {
      const Json& key = j[i];
      bool ok = key.is_object() && key.contains("time") && key.contains("value");
      if (ok)
        for (auto it = key.begin(); it != key.end(); ++it) {
          const bool known = it.key() == "time" || it.key() == "value" ||
                             it.key() == "inTangent" || it.key() == "outTangent";
          if (!known || !it->is_number()) ok = false;
        }
      if (!ok) {
        c.EnterItem(i);
        c.Fail(kExpected);
        c.LeaveItem();
        return false;
      }
    }
    return true;
  }
  static void Read(const Json& j, engine::AnimationCurve& out, FieldApply&) {
    std::vector<engine::Keyframe> keys;
    for (const Json& key : j)
      keys.push_back({key["time"].get<float>(), key["value"].get<float>(),
                      key.value("inTangent", 0.0f), key.value("outTangent", 0.0f)});
    out = engine::AnimationCurve(std::move(keys));
  }
};

template <typename V>
struct Codec<std::vector<V>> {
  static bool Check(const Json& j, FieldCheck& c) {
    if (!j.is_array()) return c.Fail("a list");
    for (std::size_t i = 0; i < j.size(); ++i) {
      c.EnterItem(i);
      const bool ok = Codec<V>::Check(j[i], c);
      c.LeaveItem();
      if (!ok) return false;
    }
    return true;
  }
  static void Read(const Json& j, std::vector<V>& out, FieldApply& a) {
    out.clear();
    out.resize(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) Codec<V>::Read(j[i], out[i], a);
  }
};

// References: {"ref": "Root/Child/Target"} (a path of object names within the document) or null.
namespace detail {
inline constexpr const char* kRefExpected = "a reference {\"ref\": \"object path\"} or null";
inline const std::string* RefPath(const Json& j) {
  if (!j.is_object() || j.size() != 1) return nullptr;
  auto it = j.find("ref");
  if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
  return &it->get_ref<const std::string&>();
}
}  // namespace detail

template <typename C>
struct Codec<engine::Weak<C>>;

template <typename E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>>;

// ---- the registry ----

template <typename T>
class TypeBuilder;

class ComponentRegistry {
 public:
  // The registry of this engine (empty until the families register their types).
  static ComponentRegistry& Of(engine::Engine& engine);

  // Registers (or replaces) a component type under a name; add its fields on the builder.
  template <typename T>
  TypeBuilder<T> Register(std::string name);

  // Member names of an enumeration, for its fields.
  template <typename E>
    requires std::is_enum_v<E>
  void Enum(std::initializer_list<std::pair<const char*, E>> members) {
    EnumTable table;
    for (const auto& [name, value] : members)
      table.members.emplace_back(name, static_cast<std::int64_t>(value));
    enums_[std::type_index(typeid(E))] = std::move(table);
  }

  // The name a class was registered under (the last one), or its C++ name when it was not.
  std::string NameOf(const std::type_info& type) const {
    auto it = names_.find(std::type_index(type));
    return it == names_.end() ? engine::TypeNameOf(type) : it->second;
  }
  std::shared_ptr<const TypeDef> Find(std::string_view name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second;
  }
  const EnumTable* FindEnum(const std::type_info& type) const {
    auto it = enums_.find(std::type_index(type));
    return it == enums_.end() ? nullptr : &it->second;
  }
  std::size_t TypeCount() const { return types_.size(); }
  // Registered type names, in name order.
  std::vector<std::string> TypeNames() const {
    std::vector<std::string> out;
    for (const auto& entry : types_) out.push_back(entry.first);
    return out;
  }

 private:
  std::map<std::string, std::shared_ptr<TypeDef>, std::less<>> types_;
  std::unordered_map<std::type_index, EnumTable> enums_;
  std::unordered_map<std::type_index, std::string> names_;
};

template <typename C>
struct Codec<engine::Weak<C>> {
  static bool Check(const Json& j, FieldCheck& c) {
    if (j.is_null()) return true;
    const std::string* path = detail::RefPath(j);
    if (!path) return c.Fail(detail::kRefExpected);
    if constexpr (std::is_same_v<C, engine::SceneObject> || std::is_same_v<C, engine::Transform>)
      c.AddReference(*path, nullptr, {});
    else
      c.AddReference(*path, &Accepts<C>, c.Registry().NameOf(typeid(C)));
    return true;
  }
  static void Read(const Json& j, engine::Weak<C>& out, FieldApply& a) {
    out = {};
    if (j.is_null()) return;
    engine::SceneObject* o = a.FindObject(*detail::RefPath(j));
    if (!o) return;
    if constexpr (std::is_same_v<C, engine::SceneObject>)
      out = o;
    else if constexpr (std::is_same_v<C, engine::Transform>)
      out = &o->GetTransform();
    else
      out = o->GetComponent<C>();
  }
};

template <typename E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static bool Check(const Json& j, FieldCheck& c) {
    const EnumTable* table = c.Registry().FindEnum(typeid(E));
    if (!table) return c.Fail("a value of an enumeration nobody registered");
    if (j.is_string() && table->Find(j.get_ref<const std::string&>())) return true;
    if (j.is_number_integer() && table->HasValue(j.get<std::int64_t>())) return true;
    return c.Fail("one of " + table->Names() + " (or its number)");
  }
  static void Read(const Json& j, E& out, FieldApply& a) {
    if (j.is_string())
      out = static_cast<E>(*a.Registry().FindEnum(typeid(E))->Find(j.get_ref<const std::string&>()));
    else
      out = static_cast<E>(j.get<std::int64_t>());
  }
};

template <typename T>
class TypeBuilder {
 public:
  explicit TypeBuilder(std::shared_ptr<TypeDef> def) : def_(std::move(def)) {}

  // A public data member (of T or a base of T) with a codec for its type.
  template <typename V, typename C>
    requires std::is_base_of_v<C, T>
  TypeBuilder& Field(std::string name, V C::*member) {
    def_->fields.push_back(FieldDef{
        std::move(name), [](const Json& j, FieldCheck& c) { return Codec<V>::Check(j, c); },
        [member](engine::Component& comp, const Json& j, FieldApply& a) {
          Codec<V>::Read(j, static_cast<T&>(comp).*member, a);
        }});
    return *this;
  }

  // A text naming an object template (checked against the document's templates and the
  // engine's library).
  template <typename C>
    requires std::is_base_of_v<C, T>
  TypeBuilder& TemplateName(std::string name, std::string C::*member) {
    def_->fields.push_back(FieldDef{
        std::move(name), &CheckTemplateName,
        [member](engine::Component& comp, const Json& j, FieldApply&) {
          static_cast<T&>(comp).*member = j.get<std::string>();
        }});
    return *this;
  }
  template <typename C>
    requires std::is_base_of_v<C, T>
  TypeBuilder& TemplateNames(std::string name, std::vector<std::string> C::*member) {
    def_->fields.push_back(FieldDef{
        std::move(name),
        [](const Json& j, FieldCheck& c) {
          if (!j.is_array()) return c.Fail("a list of object template names");
          for (std::size_t i = 0; i < j.size(); ++i) {
            c.EnterItem(i);
            const bool ok = CheckTemplateName(j[i], c);
            c.LeaveItem();
            if (!ok) return false;
          }
          return true;
        },
        [member](engine::Component& comp, const Json& j, FieldApply&) {
          auto& out = static_cast<T&>(comp).*member;
          out.clear();
          for (const Json& e : j) out.push_back(e.get<std::string>());
        }});
    return *this;
  }

  // A value with a codec, handed to a setter: a member function of T (or a base) or any
  // callable taking (T&, V).
  template <typename V, typename S>
  TypeBuilder& Property(std::string name, S setter) {
    def_->fields.push_back(FieldDef{
        std::move(name), [](const Json& j, FieldCheck& c) { return Codec<V>::Check(j, c); },
        [setter](engine::Component& comp, const Json& j, FieldApply& a) {
          V value{};
          Codec<V>::Read(j, value, a);
          std::invoke(setter, static_cast<T&>(comp), value);
        }});
    return *this;
  }

  // A field with its own reading: `validate` returns what was expected (empty when the value
  // is fine); `apply` runs only on values that passed.
  TypeBuilder& Custom(std::string name, std::function<void(T&, const Json&)> apply,
                      std::function<std::string(const Json&)> validate) {
    def_->fields.push_back(FieldDef{
        std::move(name),
        [validate = std::move(validate)](const Json& j, FieldCheck& c) {
          std::string expected = validate(j);
          return expected.empty() || c.Fail(std::move(expected));
        },
        [apply = std::move(apply)](engine::Component& comp, const Json& j, FieldApply&) {
          apply(static_cast<T&>(comp), j);
        }});
    return *this;
  }

  const TypeDef& Def() const { return *def_; }

 private:
  static bool CheckTemplateName(const Json& j, FieldCheck& c) {
    if (!j.is_string()) return c.Fail("the name of an object template");
    if (!c.TemplateKnown(j.get_ref<const std::string&>()))
      return c.Fail("the name of an object template (none is called '" + j.get<std::string>() +
                    "')");
    return true;
  }
  std::shared_ptr<TypeDef> def_;
};

template <typename T>
TypeBuilder<T> ComponentRegistry::Register(std::string name) {
  static_assert(std::is_base_of_v<engine::Component, T>, "components derive from engine::Component");
  auto def = std::make_shared<TypeDef>();
  def->name = name;
  def->add = [](engine::SceneObject& o) -> engine::Component& { return o.AddComponent<T>(); };
  def->throwNull = [] { throw static_cast<T*>(nullptr); };
  names_[std::type_index(typeid(T))] = name;
  types_[std::move(name)] = def;
  return TypeBuilder<T>(std::move(def));
}

}  // namespace content
