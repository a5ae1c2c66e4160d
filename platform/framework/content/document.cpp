/*
 * Loads scenes and templates from JSON in two stages, so that a document with an error creates
 * nothing in the engine. Preparer reads the file and its includes, checks each value and records
 * the result as a tree of plans; Builder later turns the plans into objects and sets their fields.
 * The plans point into the parsed JSON, which PreparedDocument keeps alive beside them.
 * LoadDocument runs both stages at once, while RegisterSceneFile keeps the prepared document and
 * builds from it whenever the scene is loaded.
 */
#include "platform/framework/content/document.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "platform/engine/engine.hpp"

namespace content {

namespace fs = std::filesystem;

namespace plan {

// One checked component. The values are borrowed from the parsed JSON and are decoded only when
// Builder applies them, so a plan is usable only while its document's sources live.
struct ComponentPlan {
  std::shared_ptr<const TypeDef> type;
  // Field index and value, in the order the type registered its fields.
  std::vector<std::pair<int, const Json*>> fields;
  bool enabled = true;
};

// One checked object with its whole subtree. Scope and Builder keep pointers to plans and views of
// their path strings, so a plan must stay at its address once it has been checked.
struct ObjectPlan {
  std::string name;
  std::string path;  // names from the root of its part of the document
  // Left empty when the document gives no tag; Builder then leaves the object's tag alone.
  std::optional<std::string> tag;
  int layer = 0;
  bool active = true;
  core::Vector3 position{0.0f};
  core::Quaternion rotation = core::math::Identity();
  core::Vector3 scale{1.0f};
  std::vector<ComponentPlan> components;
  std::vector<ObjectPlan> children;
};

}  // namespace plan

class PreparedDocument {
 public:
  std::string file;
  // Owns the JSON that the field values in the plans point into; dropping a source would leave
  // those pointers dangling.
  std::vector<std::shared_ptr<const Json>> sources;
  std::vector<plan::ObjectPlan> templates;
  std::vector<plan::ObjectPlan> objects;
};

namespace {

using plan::ComponentPlan;
using plan::ObjectPlan;

// A fault in the content, with a message that already names the file. PrepareDocument logs it as
// it is and puts the file name in front of other exceptions only.
struct ContentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string DisplayName(const fs::path& file) {
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(file, ec);
  const fs::path root = fs::weakly_canonical(ContentRoot(), ec);
  if (!full.empty() && !root.empty()) {
    const fs::path rel = full.lexically_relative(root);
    // A relative path that starts with ".." leads out of the root, so the short form would
    // mislead.
    if (!rel.empty() && *rel.begin() != ".." && root.has_filename())
      return (root.filename() / rel).generic_string();
  }
  return file.lexically_normal().generic_string();
}

struct Source {
  fs::path path;
  std::string display;
  std::shared_ptr<const Json> json;
};

// Reads the whole file before parsing. Both failures become a ContentError under the display name,
// so a broken include is reported under its own name and not under that of the file including it.
std::shared_ptr<const Json> ReadJson(const fs::path& path, const std::string& display) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ContentError(display + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return std::make_shared<const Json>(Json::parse(text.str()));
  } catch (const Json::parse_error& e) {
    throw ContentError(display + ": is not valid JSON: " + e.what());
  }
}

// Everything a scene, or one template, may reference by path.
struct Scope {
  std::string label;  // "this scene" or "template 'Name'"
  // The keys are views of ObjectPlan::path, not copies, so they hold only while the plans stay
  // where they are.
  std::unordered_map<std::string_view, const ObjectPlan*> paths;
  // Paths that name more than one object (siblings of the same name).
  std::set<std::string_view> ambiguous;
  // A reference met during the check. It is resolved only after the whole document has been
  // walked, because it may name an object that comes later.
  struct Ref {
    std::string path;
    // Null when any object will do; otherwise tells whether a component type fits the field.
    AcceptsFn accepts;
    std::string typeName;
    // The finished text of the place, since the Checker will have moved on by the time the
    // reference is resolved.
    std::string where;
  };
  std::vector<Ref> refs;
};

// Object-level values (position, rotation, scale) read through the codecs without a document.
class NoApply final : public FieldApply {
 public:
  // Registry() dereferences this pointer, so a codec that asks for it needs one passed in, as
  // CheckObject does.
  explicit NoApply(const ComponentRegistry* registry = nullptr) : registry_(registry) {}
  const ComponentRegistry& Registry() const override { return *registry_; }
  engine::SceneObject* FindObject(std::string_view) const override { return nullptr; }

 private:
  const ComponentRegistry* registry_;
};

// Checks field values and knows where in the document the walk stands. Preparer moves the borrowed
// pointers below as it goes, and Where() turns them into the start of each message, so they must
// be current before a check that may fail.
class Checker final : public FieldCheck {
 public:
  Checker(const ComponentRegistry& registry, const engine::TemplateLibrary& library,
          const std::set<std::string, std::less<>>& documentTemplates)
      : registry_(registry), library_(library), documentTemplates_(documentTemplates) {}

  const ComponentRegistry& Registry() const override { return registry_; }
  // A template counts as known when this document defines it or the engine's library already holds
  // it.
  bool TemplateKnown(std::string_view name) const override {
    return documentTemplates_.count(name) > 0 || library_.Find(name) != nullptr;
  }
  void AddReference(std::string path, AcceptsFn accepts, std::string typeName) override {
    scope->refs.push_back(
        {std::move(path), accepts, std::move(typeName), Where() + ": " + ItemText()});
  }

  // Gives, for example, content/a.json: object 'Door/Handle': component 'Lock': field 'key'. The
  // last two parts drop out while their pointers are null.
  std::string Where() const {
    std::string w = *file + ": " + kind + " '" + *objectPath + "'";
    if (component) w += ": component '" + *component + "'";
    if (field) w += ": field '" + *field + "'";
    return w;
  }
  [[noreturn]] void Throw(const std::string& what) const { throw ContentError(Where() + ": " + what); }
  // Builds its message from what the failed check left behind, which is why the callers clear the
  // failure before each field.
  [[noreturn]] void ThrowExpected() const {
    throw ContentError(Where() + ": " + Item() + "expected " + Expected());
  }

  Scope* scope = nullptr;
  const std::string* file = nullptr;
  const char* kind = "object";
  const std::string* objectPath = nullptr;
  const std::string* component = nullptr;
  const std::string* field = nullptr;

 private:
  const ComponentRegistry& registry_;
  const engine::TemplateLibrary& library_;
  const std::set<std::string, std::less<>>& documentTemplates_;
};

// Walks one document and fills its PreparedDocument. The lists below gather over a run and the
// JSON is moved out at its end, so each document takes a new Preparer.
class Preparer {
 public:
  Preparer(engine::Engine& engine, const ComponentRegistry& registry)
      : engine_(engine), registry_(registry) {}

  std::shared_ptr<PreparedDocument> Run(const fs::path& file) {
    auto doc = std::make_shared<PreparedDocument>();
    doc->file = DisplayName(file);
    Visit(file, doc->file, false);

    // Template names first: fields may name any template of the document, in any order.
    std::set<std::string, std::less<>> names;
    // Holds pointers to display names inside sources_. They stay valid because Visit has finished
    // and the vector no longer grows.
    std::unordered_map<std::string, const std::string*> definedIn;
    for (const auto& [source, tj, position] : templateJsons_) {
      const std::string& display = sources_[source].display;
      std::string name = TemplateNameOf(*tj, display, position);
      if (auto it = definedIn.find(name); it != definedIn.end())
        throw ContentError(display + ": template '" + name + "': defined twice (also in " +
                           *it->second + ")");
      definedIn.emplace(name, &display);
      names.insert(std::move(name));
    }

    Checker checker(registry_, engine_.Templates(), names);
    std::vector<Scope> templateScopes(templateJsons_.size());
    // Sized before the loop and never grown: the scopes keep the addresses of these plans, and a
    // reallocation would move them.
    doc->templates.resize(templateJsons_.size());
    for (std::size_t i = 0; i < templateJsons_.size(); ++i) {
      const auto& [source, tj, position] = templateJsons_[i];
      checker.kind = "template";
      checker.file = &sources_[source].display;
      checker.scope = &templateScopes[i];
      CheckObject(*tj, doc->templates[i], {}, position, checker);
      // The name is in the plan only after CheckObject. The label is needed no earlier than
      // CheckReferences.
      templateScopes[i].label = "template '" + doc->templates[i].name + "'";
    }

    Scope sceneScope;
    sceneScope.label = "this document";
    if (objectsJson_) {
      if (!objectsJson_->is_array())
        throw ContentError(doc->file + ": field 'objects': expected a list of objects");
      doc->objects.resize(objectsJson_->size());
      checker.kind = "object";
      checker.file = &doc->file;
      checker.scope = &sceneScope;
      for (std::size_t i = 0; i < objectsJson_->size(); ++i)
        CheckObject((*objectsJson_)[i], doc->objects[i], {}, i, checker);
    }

    // Each template is resolved within its own scope, so it cannot refer to an object of the scene
    // or of another template.
    for (const Scope& scope : templateScopes) CheckReferences(scope);
    CheckReferences(sceneScope);

    for (auto& s : sources_) doc->sources.push_back(std::move(s.json));
    return doc;
  }

 private:
  // Reads one file and, depth first, the files it includes. Includes are followed before the
  // file's own templates are listed, so included templates come first in the document and are
  // built first. Paths are compared in canonical form, so two spellings of one file count as the
  // same.
  void Visit(const fs::path& file, const std::string& display, bool included) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(file, ec);
    if (ec) key = file.lexically_normal();
    // visiting_ is the chain of files now open and is popped at the end; seen_ keeps every file
    // met. The first finds cycles, the second repeats.
    visiting_.push_back(key);
    seen_.insert(key);
    auto json = ReadJson(file, display);
    const std::size_t index = sources_.size();
    // Nested visits append to sources_ and may move its elements; the local json keeps root valid
    // through that.
    sources_.push_back({file, display, json});
    const Json& root = *json;
    if (!root.is_object())
      throw ContentError(display + ": expected an object with \"templates\" and/or \"objects\"");
    for (auto it = root.begin(); it != root.end(); ++it) {
      const std::string& k = it.key();
      if (k == "include" || k == "templates") continue;
      if (k == "objects" && !included) continue;
      if (k == "objects")
        throw ContentError(display + ": field 'objects': expected only templates in an included file");
      throw ContentError(display + ": unknown field '" + k + "'");
    }
    if (auto inc = root.find("include"); inc != root.end()) {
      std::vector<const Json*> names;
      if (inc->is_string()) {
        names.push_back(&*inc);
      } else if (inc->is_array()) {
        for (const Json& n : *inc) names.push_back(&n);
      }
      // No names means either a value of the wrong type, such as 5, or an empty list; only the
      // empty list is accepted.
      if (names.empty() && !(inc->is_array() && inc->empty()))
        throw ContentError(display + ": field 'include': expected a file name or a list of them");
      for (const Json* n : names) {
        if (!n->is_string() || n->get_ref<const std::string&>().empty())
          throw ContentError(display + ": field 'include': expected a file name or a list of them");
        const std::string& name = n->get_ref<const std::string&>();
        // Relative to the folder of the including file, not to the content root.
        const fs::path target = file.parent_path() / name;
        fs::path targetKey = fs::weakly_canonical(target, ec);
        if (ec) targetKey = target.lexically_normal();
        // Must come before the seen_ test: an open file is in seen_ too, so the other order would
        // skip a cycle without a word.
        if (std::find(visiting_.begin(), visiting_.end(), targetKey) != visiting_.end())
          throw ContentError(display + ": include '" + name + "': includes itself");
        // When two included files both include a third, it is read once and its templates do not
        // clash with themselves.
        if (seen_.count(targetKey)) continue;  // already part of the document
        if (!fs::is_regular_file(target, ec))
          throw ContentError(display + ": include '" + name + "': cannot be read");
        Visit(target, DisplayName(target), true);
      }
    }
    if (auto t = root.find("templates"); t != root.end()) {
      if (!t->is_array()) throw ContentError(display + ": field 'templates': expected a list of objects");
      for (std::size_t i = 0; i < t->size(); ++i) templateJsons_.push_back({index, &(*t)[i], i});
    }
    if (!included) {
      if (auto o = root.find("objects"); o != root.end()) objectsJson_ = &*o;
    }
    visiting_.pop_back();
  }

  // Reads just the name, ahead of the full check, because the set of names must be complete before
  // any field is checked. A '/' is refused since it separates the names in a path.
  static std::string TemplateNameOf(const Json& tj, const std::string& display, std::size_t index) {
    const std::string at = display + ": template " + std::to_string(index);
    if (!tj.is_object()) throw ContentError(at + ": expected an object");
    auto n = tj.find("name");
    if (n == tj.end() || !n->is_string() || n->get_ref<const std::string&>().empty() ||
        n->get_ref<const std::string&>().find('/') != std::string::npos)
      throw ContentError(at + ": field 'name': expected a non-empty text without '/'");
    return n->get<std::string>();
  }

  // Checks an object and its subtree and writes them into the plan. Its own fields come first,
  // then its path is registered, then components and children follow, so messages from below can
  // name the full path.
  void CheckObject(const Json& j, ObjectPlan& plan, const std::string& parentPath,
                   std::size_t index, Checker& c) {
    // Says where the object is while its name is still unknown, counting from 0: the third child
    // of Base is "2 under 'Base'".
    const std::string position = parentPath.empty()
                                     ? std::to_string(index)
                                     : std::to_string(index) + " under '" + parentPath + "'";
    const std::string at = *c.file + ": " + c.kind + " " + position;
    if (!j.is_object()) throw ContentError(at + ": expected an object");
    auto n = j.find("name");
    if (n == j.end() || !n->is_string() || n->get_ref<const std::string&>().empty() ||
        n->get_ref<const std::string&>().find('/') != std::string::npos)
      throw ContentError(at + ": field 'name': expected a non-empty text without '/'");
    plan.name = n->get<std::string>();
    plan.path = parentPath.empty() ? plan.name : parentPath + "/" + plan.name;

    c.objectPath = &plan.path;
    c.component = nullptr;
    c.field = nullptr;
    NoApply noApply(&registry_);
    const Json* components = nullptr;
    const Json* children = nullptr;
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      const Json& v = *it;
      c.field = &key;
      c.ClearFailure();
      if (key == "name") {
      } else if (key == "tag") {
        if (!v.is_string() || v.get_ref<const std::string&>().empty()) c.Throw("expected a non-empty text");
        plan.tag = v.get<std::string>();
      } else if (key == "layer") {
        // Compared in 64 bits before narrowing to int, so a large number is refused instead of
        // wrapping into the range.
        if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 31)
          c.Throw("expected a layer number from 0 to 31");
        plan.layer = v.get<int>();
      } else if (key == "active") {
        if (!Codec<bool>::Check(v, c)) c.ThrowExpected();
        plan.active = v.get<bool>();
      } else if (key == "position") {
        if (!Codec<core::Vector3>::Check(v, c)) c.ThrowExpected();
        Codec<core::Vector3>::Read(v, plan.position, noApply);
      } else if (key == "rotation") {
        if (!Codec<core::Quaternion>::Check(v, c)) c.ThrowExpected();
        Codec<core::Quaternion>::Read(v, plan.rotation, noApply);
      } else if (key == "scale") {
        // A single number scales all axes: 2 gives (2, 2, 2).
        if (v.is_number()) {
          plan.scale = core::Vector3(v.get<float>());
        } else {
          if (!Codec<core::Vector3>::Check(v, c)) c.Throw("expected [x, y, z] or one number");
          Codec<core::Vector3>::Read(v, plan.scale, noApply);
        }
      } else if (key == "components") {
        if (!v.is_array()) c.Throw("expected a list of components");
        components = &v;
      } else if (key == "children") {
        if (!v.is_array()) c.Throw("expected a list of objects");
        children = &v;
      } else {
        // Cleared because the message names the key itself and would otherwise show it twice.
        c.field = nullptr;
        c.Throw("unknown field '" + key + "'");
      }
    }
    c.field = nullptr;
    // Siblings may share a name. The first keeps the path, which is marked ambiguous, and this
    // becomes an error only if a reference uses it.
    if (!c.scope->paths.emplace(plan.path, &plan).second) c.scope->ambiguous.insert(plan.path);

    if (components) {
      plan.components.resize(components->size());
      for (std::size_t i = 0; i < components->size(); ++i)
        CheckComponent((*components)[i], plan.components[i], i, c);
    }
    c.component = nullptr;
    if (children) {
      // Sized once, as the scope will hold the addresses of the children too.
      plan.children.resize(children->size());
      for (std::size_t i = 0; i < children->size(); ++i) {
        CheckObject((*children)[i], plan.children[i], plan.path, i, c);
        // The child left c pointing at its own path, so this object's path is put back.
        c.objectPath = &plan.path;
      }
    }
  }

  // Resolves the component's type, then checks each of its fields against it. Messages name the
  // component by its index until the type is known and by the type afterwards.
  void CheckComponent(const Json& j, ComponentPlan& plan, std::size_t index, Checker& c) {
    c.component = nullptr;
    c.field = nullptr;
    const std::string at = "component " + std::to_string(index);
    if (!j.is_object()) c.Throw(at + ": expected an object with a \"type\"");
    auto t = j.find("type");
    if (t == j.end() || !t->is_string()) c.Throw(at + ": field 'type': expected a component type name");
    const std::string& typeName = t->get_ref<const std::string&>();
    c.component = &typeName;
    plan.type = registry_.Find(typeName);
    if (!plan.type) c.Throw("unknown component type");
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      if (key == "type") continue;
      c.ClearFailure();
      c.field = &key;
      // Handled before the type's own fields, so a type that registered a field called "enabled"
      // would never receive it from a document.
      if (key == "enabled") {
        if (!Codec<bool>::Check(*it, c)) c.ThrowExpected();
        plan.enabled = it->get<bool>();
        continue;
      }
      const int fi = plan.type->FieldIndex(key);
      if (fi < 0) {
        c.field = nullptr;
        c.Throw("unknown field '" + key + "'");
      }
      // The check may also record a reference through AddReference; that one is judged later, in
      // CheckReferences.
      if (!plan.type->fields[static_cast<std::size_t>(fi)].check(*it, c)) c.ThrowExpected();
      plan.fields.emplace_back(fi, &*it);
    }
    c.field = nullptr;
    // Fields are applied in the order the type registered them, whatever order the JSON yields:
    // indices 3, 0, 2 become 0, 2, 3. A setter may thus count on the fields registered before its
    // own.
    std::sort(plan.fields.begin(), plan.fields.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // A reference must name an existing path, name just one object and, when it asks for a
  // component, find a fitting one on that very object; its children are not searched. The first
  // failure throws.
  static void CheckReferences(const Scope& scope) {
    for (const Scope::Ref& ref : scope.refs) {
      auto it = scope.paths.find(ref.path);
      if (it == scope.paths.end())
        throw ContentError(ref.where + "expected a reference to an object of " + scope.label +
                           " (there is no '" + ref.path + "')");
      if (scope.ambiguous.count(ref.path))
        throw ContentError(ref.where + "expected a reference to one object ('" + ref.path +
                           "' names several)");
      if (!ref.accepts) continue;
      const auto& comps = it->second->components;
      const bool found = std::any_of(comps.begin(), comps.end(),
                                     [&](const ComponentPlan& cp) { return ref.accepts(*cp.type); });
      if (!found)
        throw ContentError(ref.where + "expected a reference to an object with a component '" +
                           ref.typeName + "' ('" + ref.path + "' has none)");
    }
  }

  engine::Engine& engine_;
  const ComponentRegistry& registry_;
  std::vector<Source> sources_;
  std::vector<fs::path> visiting_;
  std::set<fs::path> seen_;
  struct TemplateJson {
    // An index and not a pointer, because sources_ still grows while the templates are being
    // collected.
    std::size_t source;
    const Json* json;
    std::size_t position;  // in its file's list
  };
  std::vector<TemplateJson> templateJsons_;
  // Set by the top file only; stays null when that file has no objects.
  const Json* objectsJson_ = nullptr;
};

// Makes engine objects from plans in two passes: Create for a whole part, then Apply for its
// fields. A reference to an object further down can be resolved only because everything exists
// before the first field is set. It borrows the plans, so the document must outlive it.
class Builder final : public FieldApply {
 public:
  explicit Builder(const ComponentRegistry& registry) : registry_(registry) {}
  const ComponentRegistry& Registry() const override { return registry_; }
  engine::SceneObject* FindObject(std::string_view path) const override {
    auto it = paths_.find(path);
    return it == paths_.end() ? nullptr : it->second;
  }

  // Creates the objects and their components (fields still at their defaults).
  void Create(const ObjectPlan& p, engine::SceneObject& o) {
    if (p.tag) o.SetTag(*p.tag);
    o.SetLayer(p.layer);
    engine::Transform& t = o.GetTransform();
    t.SetLocalPosition(p.position);
    t.SetLocalRotation(p.rotation);
    t.SetLocalScale(p.scale);
    for (const ComponentPlan& cp : p.components) {
      engine::Component& c = cp.type->add(o);
      // Done before a scene root is switched on, so the component is already disabled by then.
      if (!cp.enabled) c.SetEnabled(false);
      pending_.emplace_back(&cp, &c);
    }
    // On a repeated path the first object stays. No field can ask for such a path, since
    // CheckReferences has refused it.
    paths_.emplace(p.path, &o);
    for (const ObjectPlan& child : p.children) {
      engine::SceneObject& co = o.CreateChild(child.name);
      // Only children are handled here; the active state of a root is left to BuildChecked, which
      // has to time it.
      if (!child.active) co.SetActive(false);
      Create(child, co);
    }
  }

  // Sets every field, references included, now that the whole part exists.
  void Apply() {
    for (const auto& [cp, c] : pending_)
      for (const auto& [index, value] : cp->fields)
        cp->type->fields[static_cast<std::size_t>(index)].apply(*c, *value, *this);
    // Empties the builder once the part is finished, so a further Apply would not set the fields
    // again.
    pending_.clear();
    paths_.clear();
  }

 private:
  const ComponentRegistry& registry_;
  std::unordered_map<std::string_view, engine::SceneObject*> paths_;
  std::vector<std::pair<const ComponentPlan*, engine::Component*>> pending_;
};

int BuildChecked(engine::Engine& engine, const PreparedDocument& document);

}  // namespace

// The environment variable wins over the folder compiled in; an empty value counts as unset.
std::filesystem::path ContentRoot() {
  if (const char* env = std::getenv("FIELDOPS_CONTENT"); env && *env) return fs::path(env);
  return fs::path(FIELDOPS_CONTENT_DIR);
}

ComponentRegistry& ComponentRegistry::Of(engine::Engine& engine) {
  return engine.Context<ComponentRegistry>();
}

// Stops at the first error, logs one line for it and returns null. No exception derived from
// std::exception reaches the caller.
std::shared_ptr<const PreparedDocument> PrepareDocument(engine::Engine& engine,
                                                        const std::filesystem::path& file) {
  try {
    Preparer preparer(engine, ComponentRegistry::Of(engine));
    return preparer.Run(file);
  } catch (const ContentError& e) {
    engine.Log().Error(e.what());
  } catch (const std::exception& e) {
    engine.Log().Error(DisplayName(file) + ": " + e.what());
  }
  return nullptr;
}

// Returns the number of root objects. 0 also stands for a failure, which is logged, and for a
// document that holds templates only.
int BuildDocument(engine::Engine& engine, const PreparedDocument& document) {
  try {
    return BuildChecked(engine, document);
  } catch (const std::exception& e) {
    // Checked values do not throw; a field setter of our own that does is a bug worth a line.
    engine.Log().Error(document.file + ": building failed: " + e.what());
    return 0;
  }
}

namespace {
int BuildChecked(engine::Engine& engine, const PreparedDocument& document) {
  const ComponentRegistry& registry = ComponentRegistry::Of(engine);
  // Templates go first, so that a scene field naming one finds it in the library. Each gets its
  // own Builder, which keeps its paths apart from those of the others.
  for (const ObjectPlan& p : document.templates) {
    Builder builder(registry);
    engine::SceneObject& root = engine.Templates().Create(p.name);
    builder.Create(p, root);
    builder.Apply();
    // Set after the fields have been applied, as with the scene roots below.
    root.SetActive(p.active);
  }
  // Roots wait inactive until every field is set, so Awake and OnEnable see finished objects.
  Builder builder(registry);
  std::vector<engine::SceneObject*> roots;
  roots.reserve(document.objects.size());
  for (const ObjectPlan& p : document.objects) {
    engine::SceneObject& root = engine.CreateObject(p.name);
    root.SetActive(false);
    builder.Create(p, root);
    roots.push_back(&root);
  }
  // One Builder serves all roots, so an object can refer to one under a different root.
  builder.Apply();
  // Switched on together: every component of the document wakes up with all the others there
  // to be found (the weapons look up the crosshair, the HUD and the pool at creation).
  engine::Engine::BatchScope batch(engine);
  // A root marked inactive in the document simply stays as it was created above.
  for (std::size_t i = 0; i < roots.size(); ++i)
    if (document.objects[i].active) roots[i]->SetActive(true);
  return static_cast<int>(roots.size());
}
}  // namespace

// The result tells whether the document passed its checks; trouble while building shows in the log
// only.
bool LoadDocument(engine::Engine& engine, const std::filesystem::path& file) {
  auto document = PrepareDocument(engine, file);
  if (!document) return false;
  BuildDocument(engine, *document);
  return true;
}

// Reads and checks the file now, so a mistake shows at registration and not when the scene is
// loaded. Later changes on disk have no effect until the file is registered again.
bool RegisterSceneFile(engine::Engine& engine, std::string sceneName, int buildIndex,
                       const std::filesystem::path& file) {
  auto document = PrepareDocument(engine, file);
  if (!document) return false;
  // The callback shares ownership of the document, so its plans and JSON last for as many loads as
  // the scene gets.
  engine.Scenes().Register(std::move(sceneName), buildIndex,
                           [document](engine::Engine& e) { BuildDocument(e, *document); });
  return true;
}

}  // namespace content
