// Scene and template documents built through the component registry: bad files give one error
// and build nothing; good files build hierarchies, values, references, templates and scenes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/engine/camera.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/physics/physics.hpp"

namespace fs = std::filesystem;
namespace m = core::math;
using engine::SceneObject;

namespace {

// The numbers 2 and 3 are left free on purpose of the cases below: a number without a name must be
// refused, while 1 may stand for Single.
enum class Mode { Safe = 0, Single = 1, Auto = 4 };

// A component with a field for each kind of value that the tests put in a document. It does
// nothing in the scene except note, when it wakes, what was already there.
struct Probe : engine::Component {
  bool flag = false;
  int count = 0;
  std::uint32_t mask = 0;
  float speed = 0.0f;
  std::string label;
  Mode mode = Mode::Safe;
  core::Vector2 v2{0.0f};
  core::Vector3 v3{0.0f};
  core::Quaternion turn = m::Identity();
  core::Color color{0.0f};
  std::vector<int> ints;
  std::vector<core::Vector3> points;
  engine::AudioClip clip;
  // Template names are kept as plain text; the check that such a template exists comes from how
  // the field is registered.
  std::string bullet;
  std::vector<std::string> spawns;
  // The four kinds of reference are all written as {"ref": path}. The field's type decides what is
  // taken from the object at that path: the object itself, its transform, or a component of the
  // given type.
  engine::Weak<SceneObject> target;
  engine::Weak<engine::Transform> muzzle;
  engine::Weak<engine::Camera> eye;
  // The type is the base class, so any kind of collider on the object will do.
  engine::Weak<physics::Collider> hitBox;
  std::vector<engine::Weak<SceneObject>> friends;

  // What the component saw when it woke: fields are set before Awake.
  bool awakeSawTarget = false;
  // No document here gives a speed of -1, so this value shows that Awake has not run.
  float awakeSpeed = -1.0f;
  // Stays 0 in a template and must be exactly 1 in a built object.
  int awakes = 0;
  // How many probes were active in the scene when this one woke.
  std::size_t awakeSawProbes = 0;
  void Awake() override {
    ++awakes;
    awakeSawTarget = static_cast<bool>(target);
    awakeSpeed = speed;
    // Counts what the scene holds at this very moment, so it shows whether objects later in the
    // document were already built.
    awakeSawProbes = GetEngine().FindObjectsOfType<Probe>().size();
  }
};

// Ties the names used in documents to the members of Probe. Fields added here can be used in the
// documents below; any other name is an unknown field.
void RegisterProbe(content::ComponentRegistry& r) {
  // The names and their order are those that the error for a bad mode lists: Safe, Single or Auto.
  r.Enum<Mode>({{"Safe", Mode::Safe}, {"Single", Mode::Single}, {"Auto", Mode::Auto}});
  // Most members go in as plain fields, read and checked by their C++ type. TemplateName and
  // TemplateNames are used for texts that must also name a known template; as a plain field,
  // "Missing" would pass. The custom field "even" has no member of its own: its setter writes to
  // count.
  r.Register<Probe>("Probe")
      .Field("flag", &Probe::flag)
      .Field("count", &Probe::count)
      .Field("mask", &Probe::mask)
      .Field("speed", &Probe::speed)
      .Field("label", &Probe::label)
      .Field("mode", &Probe::mode)
      .Field("v2", &Probe::v2)
      .Field("v3", &Probe::v3)
      .Field("turn", &Probe::turn)
      .Field("color", &Probe::color)
      .Field("ints", &Probe::ints)
      .Field("points", &Probe::points)
      .Field("clip", &Probe::clip)
      .TemplateName("bullet", &Probe::bullet)
      .TemplateNames("spawns", &Probe::spawns)
      .Field("target", &Probe::target)
      .Field("muzzle", &Probe::muzzle)
      .Field("eye", &Probe::eye)
      .Field("hitBox", &Probe::hitBox)
      .Field("friends", &Probe::friends)
      .Custom(
          "even", [](Probe& p, const content::Json& j) { p.count = j.get<int>(); },
          [](const content::Json& j) -> std::string {
            // An empty text accepts the value; any other is put after "expected" in the error, as
            // in "expected an even number". The type is tested first, so a number is only taken
            // from an integer.
            return j.is_number_integer() && j.get<int>() % 2 == 0 ? "" : "an even number";
          });
}

// Gives each test its own folder for documents and its own engine, whose registry knows the
// engine's types and Probe.
class ContentTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep runs side by side out of each other's folders. The
  // name of a parameterised test contains a slash, which makes a folder inside a folder;
  // create_directories makes both.
  ContentTest() : dir_(fs::temp_directory_path() / ("content_test_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name())),
                  engine_(Config()) {
    // Clears whatever an earlier run with the same id and name left there.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The registry belongs to the engine, so it has to be filled again for every test.
    auto& registry = content::ComponentRegistry::Of(engine_);
    content::RegisterEngineTypes(registry);
    RegisterProbe(registry);
  }
  ~ContentTest() override { fs::remove_all(dir_); }

  // Called while the members are still being set up: it may use dir_, but engine_ does not exist
  // yet.
  engine::EngineConfig Config() {
    engine::EngineConfig config;
    config.preferencesFolder = dir_ / "prefs";
    return config;
  }

  // The name may contain folders, which are made as needed. The stream is a temporary that closes
  // at the end of its statement, so the text is complete on disk when the path is returned. An
  // existing file of that name is overwritten.
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path file = dir_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    return file;
  }
  // The texts of the errors logged so far, in order, without warnings or other entries. The log is
  // not cleared, so a test with two loads must do that in between.
  std::vector<std::string> Errors() {
    std::vector<std::string> out;
    for (const auto& e : engine_.Log().Entries())
      if (e.level == core::LogLevel::Error) out.push_back(e.message);
    return out;
  }

  // Must stay ahead of engine_: members are set up in the order they are declared, and the
  // engine's config is made from this path.
  fs::path dir_;
  engine::Engine engine_;
};

// ---------------------------------------------------------------- bad documents

struct BadCase {
  // Also gives the test its name, so labels must still differ once every character other than a
  // letter or digit has become an underscore.
  const char* label;
  // Either a component put on 'Range/Dummy 2' of an otherwise good document...
  const char* component;
  // ...or a whole document (component empty).
  const char* document;
  // What follows "<file>" in the one error line.
  const char* error;
};

// A good template and good objects come first, so a fault late in the file must still stop all.
std::string FramedDocument(const std::string& component) {
  // The text breaks off inside the component list of Dummy 2. The tail then closes, in order, that
  // list, Dummy 2, the children, Range, the objects and the document. The given component is thus
  // the last thing read.
  return R"({"templates": [{"name": "Good", "components": [{"type": "Probe", "speed": 2}]}],
             "objects": [{"name": "First", "components": [{"type": "Probe"}]},
                         {"name": "Range", "children": [{"name": "Dummy 2", "components": [)" +
         component + "]}]}]}";
}

// Each row has one fault and the exact error for it. Items, components and unnamed objects are
// counted from 0: in "points": [1, 2, 3] the first item, 1, is no vector, so the error names item
// 0. Some values lie just past a limit: 3000000000 is above the largest int, 2147483647, and a
// triangle with vertex 3 is wrong when three vertices are numbered 0 to 2. A row uses either the
// component or the document and leaves the other empty.
const BadCase kBadCases[] = {
    {"unknown type", R"({"type": "Nope"})", "",
     ": object 'Range/Dummy 2': component 'Nope': unknown component type"},
    {"unknown field", R"({"type": "Probe", "fast": 1})", "",
     ": object 'Range/Dummy 2': component 'Probe': unknown field 'fast'"},
    {"bool", R"({"type": "Probe", "flag": 1})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'flag': expected true or false"},
    {"int", R"({"type": "Probe", "count": 1.5})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'count': expected an integer"},
    {"int range", R"({"type": "Probe", "count": 3000000000})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'count': expected an integer"},
    {"mask", R"({"type": "Probe", "mask": -1})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'mask': expected an integer from 0 to "
     "4294967295"},
    {"float", R"({"type": "Probe", "speed": "fast"})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'speed': expected a number"},
    {"text", R"({"type": "Probe", "label": 3})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'label': expected a text"},
    {"enum name", R"({"type": "Probe", "mode": "Burst"})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'mode': expected one of Safe, Single or "
     "Auto (or its number)"},
    {"enum gap", R"({"type": "Probe", "mode": 2})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'mode': expected one of Safe, Single or "
     "Auto (or its number)"},
    {"vector2", R"({"type": "Probe", "v2": [1]})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'v2': expected [x, y]"},
    {"vector3", R"({"type": "Probe", "v3": [1, 2, "3"]})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'v3': expected [x, y, z]"},
    {"rotation", R"({"type": "Probe", "turn": "up"})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'turn': expected Euler angles [x, y, z] "
     "in degrees"},
    {"color", R"({"type": "Probe", "color": [1, 0]})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'color': expected [r, g, b] or [r, g, b, a]"},
    {"list item", R"({"type": "Probe", "ints": [1, "a"]})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'ints': item 1: expected an integer"},
    {"list", R"({"type": "Probe", "points": [1, 2, 3]})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'points': item 0: expected [x, y, z]"},
    {"audio clip", R"({"type": "Probe", "clip": {"name": "shot", "volume": 1}})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'clip': expected a clip name or "
     "{\"name\": text, \"length\": seconds}"},
    {"template name", R"({"type": "Probe", "bullet": "Missing"})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'bullet': expected the name of an object "
     "template (none is called 'Missing')"},
    {"template names", R"({"type": "Probe", "spawns": ["Good", "Gone"]})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'spawns': item 1: expected the name of an "
     "object template (none is called 'Gone')"},
    {"reference form", R"({"type": "Probe", "target": "First"})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'target': expected a reference "
     "{\"ref\": \"object path\"} or null"},
    {"unresolved reference", R"({"type": "Probe", "muzzle": {"ref": "Range/Nobody"}})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'muzzle': expected a reference to an "
     "object of this document (there is no 'Range/Nobody')"},
    {"ambiguous reference", "",
     R"({"objects": [{"name": "Range", "children": [{"name": "Dummy"}, {"name": "Dummy"}]},
                     {"name": "Gun", "components": [{"type": "Probe", "target": {"ref": "Range/Dummy"}}]}]})",
     ": object 'Gun': component 'Probe': field 'target': expected a reference to one object "
     "('Range/Dummy' names several)"},
    {"reference in a list", R"({"type": "Probe", "friends": [{"ref": "First"}, {"ref": "Nowhere"}]})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'friends': item 1: expected a reference "
     "to an object of this document (there is no 'Nowhere')"},
    {"reference without component", R"({"type": "Probe", "eye": {"ref": "First"}})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'eye': expected a reference to an object "
     "with a component 'Camera' ('First' has none)"},
    {"reference to base without it", R"({"type": "Probe", "hitBox": {"ref": "First"}})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'hitBox': expected a reference to an "
     "object with a component 'physics::Collider' ('First' has none)"},
    {"custom", R"({"type": "Probe", "even": 3})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'even': expected an even number"},
    {"collider property", R"({"type": "BoxCollider", "size": "big"})", "",
     ": object 'Range/Dummy 2': component 'BoxCollider': field 'size': expected [x, y, z]"},
    {"capsule axis", R"({"type": "CapsuleCollider", "direction": 3})", "",
     ": object 'Range/Dummy 2': component 'CapsuleCollider': field 'direction': expected 0 (X), "
     "1 (Y) or 2 (Z)"},
    {"mesh index", R"({"type": "MeshCollider", "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 0, 1]], "triangles": [0, 1, 3]}})", "",
     ": object 'Range/Dummy 2': component 'MeshCollider': field 'mesh': expected {\"vertices\": "
     "[[x, y, z], ...], \"triangles\": [three vertex indices per triangle]}"},
    {"component enabled", R"({"type": "Probe", "enabled": "no"})", "",
     ": object 'Range/Dummy 2': component 'Probe': field 'enabled': expected true or false"},
    {"component without type", R"({"speed": 1})", "",
     ": object 'Range/Dummy 2': component 0: field 'type': expected a component type name"},
    {"animator states", R"({"type": "Animator", "states": [{"name": "Fire", "length": -1}]})", "",
     ": object 'Range/Dummy 2': component 'Animator': field 'states': expected a list of states "
     "{\"name\": text, \"length\": seconds, \"loop\": true or false, \"speed\": number, "
     "\"events\": [{\"time\": seconds, \"function\": text, \"argument\": text}]}"},
    {"object field", "", R"({"objects": [{"name": "Range", "position": [0, 0]}]})",
     ": object 'Range': field 'position': expected [x, y, z]"},
    {"unknown object field", "", R"({"objects": [{"name": "Range", "colour": 1}]})",
     ": object 'Range': unknown field 'colour'"},
    {"object layer", "", R"({"objects": [{"name": "Range", "layer": 40}]})",
     ": object 'Range': field 'layer': expected a layer number from 0 to 31"},
    {"object without name", "", R"({"objects": [{"name": "Range"}, {"tag": "x"}]})",
     ": object 1: field 'name': expected a non-empty text without '/'"},
    {"child without name", "", R"({"objects": [{"name": "Range", "children": [{"name": ""}]}]})",
     ": object 0 under 'Range': field 'name': expected a non-empty text without '/'"},
    {"unknown document field", "", R"({"objects": [], "scenes": []})", ": unknown field 'scenes'"},
    {"fault in a template", "",
     R"({"objects": [{"name": "Range"}],
         "templates": [{"name": "Bullet", "children": [{"name": "Trail",
                        "components": [{"type": "Probe", "speed": true}]}]}]})",
     ": template 'Bullet/Trail': component 'Probe': field 'speed': expected a number"},
    {"reference out of its template", "",
     R"({"objects": [{"name": "Range"}],
         "templates": [{"name": "Bullet", "components": [{"type": "Probe", "target": {"ref": "Range"}}]}]})",
     ": template 'Bullet': component 'Probe': field 'target': expected a reference to an object "
     "of template 'Bullet' (there is no 'Range')"},
    {"template without name", "", R"({"templates": [{"name": "Bullet"}, {"layer": 2}]})",
     ": template 1: field 'name': expected a non-empty text without '/'"},
    {"template twice", "", R"({"templates": [{"name": "Bullet"}, {"name": "Bullet"}]})",
     ": template 'Bullet': defined twice (also in {file})"},
    {"missing include", "", R"({"include": "missing.json", "objects": [{"name": "Range"}]})",
     ": include 'missing.json': cannot be read"},
    {"include form", "", R"({"include": 3})",
     ": field 'include': expected a file name or a list of them"},
    {"include cycle", "", R"({"include": "bad.json"})", ": include 'bad.json': includes itself"},
    {"not an object", "", R"([1, 2])", ": expected an object with \"templates\" and/or \"objects\""},
};

// A content test that takes one row of the table.
class BadDocument : public ContentTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadDocument, GivesOneErrorAndBuildsNothing) {
  const BadCase& c = GetParam();
  // An empty component text starts with its closing zero, so the test is false and the row's whole
  // document is used.
  const std::string text = *c.component ? FramedDocument(c.component) : std::string(c.document);
  const fs::path file = Write("bad.json", text);
  std::string expected = file.generic_string() + c.error;
  // Stands for the document's path, which is known only at run time; its six characters are
  // replaced. The case of a template defined twice needs it, as its error names the file a second
  // time.
  if (auto at = expected.find("{file}"); at != std::string::npos)
    expected.replace(at, 6, file.generic_string());

  EXPECT_FALSE(content::LoadDocument(engine_, file));
  // Comparing whole lists checks both the text and that there is no second error.
  EXPECT_EQ(Errors(), std::vector<std::string>{expected});
  // Not even the sound parts may be left behind: in the framed documents, 'First' and the template
  // 'Good' come before the fault.
  EXPECT_EQ(engine_.ObjectCount(), 0u);
  EXPECT_EQ(engine_.Templates().Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDocument, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "enum
                           // gap" becomes "enum_gap".
                           std::string name = info.param.label;
                           // The cast in the loop is needed because isalnum is not defined for
                           // negative values, which a plain char can have.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(ContentTest, InvalidJsonNamesTheFile) {
  // The text stops in the middle of the list.
  const fs::path file = Write("broken.json", R"({"objects": [{"name": "Range",)");
  EXPECT_FALSE(content::LoadDocument(engine_, file));
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix. The
  // rest is the parser's own wording and is left open.
  EXPECT_EQ(errors[0].rfind(file.generic_string() + ": is not valid JSON: ", 0), 0u) << errors[0];
  EXPECT_EQ(engine_.ObjectCount(), 0u);
}

TEST_F(ContentTest, FaultsInAnIncludedFileNameThatFile) {
  // The fault lies two includes deep: scene.json includes weapons.json, which includes
  // common.json. The last name has no folder, as it is looked up next to weapons.json.
  Write("templates/common.json", R"({"templates": [{"name": "Shell", "components": [{"type": "Probe", "flag": "yes"}]}]})");
  const fs::path includer = Write("templates/weapons.json", R"({"include": "common.json", "templates": [{"name": "Rifle"}]})");
  const fs::path file = Write("scene.json", R"({"include": "templates/weapons.json", "objects": [{"name": "Range"}]})");
  EXPECT_FALSE(content::LoadDocument(engine_, file));
  // The error names the file that holds the fault, not the one that was asked for.
  EXPECT_EQ(Errors(), std::vector<std::string>{
                          (dir_ / "templates/common.json").generic_string() +
                          ": template 'Shell': component 'Probe': field 'flag': expected true or false"});
  // The template Rifle is sound but was not kept either: a fault in one file stops the whole load.
  EXPECT_EQ(engine_.Templates().Count(), 0u);
  EXPECT_EQ(engine_.ObjectCount(), 0u);

  // Included files hold templates only.
  engine_.Log().Clear();
  // Replaces the faulty file under the same name. The next load reads it again, which is why the
  // error changes.
  Write("templates/common.json", R"({"objects": [{"name": "Stray"}]})");
  EXPECT_FALSE(content::LoadDocument(engine_, file));
  EXPECT_EQ(Errors(), std::vector<std::string>{
                          (dir_ / "templates/common.json").generic_string() +
                          ": field 'objects': expected only templates in an included file"});
  (void)includer;
}

TEST_F(ContentTest, UnknownFileIsOneError) {
  // The folder exists but the file does not, and the load must end with the one error below.
  EXPECT_FALSE(content::LoadDocument(engine_, dir_ / "nowhere.json"));
  EXPECT_EQ(Errors(), std::vector<std::string>{(dir_ / "nowhere.json").generic_string() + ": cannot be read"});
}

// ---------------------------------------------------------------- good documents

constexpr const char* kGood = R"({
  "templates": [
    {"name": "Bullet", "layer": 8, "components": [{"type": "Probe", "speed": 300, "target": {"ref": "Bullet/Tip"}}],
     "children": [{"name": "Tip", "position": [0, 0, 0.1]}]}
  ],
  "objects": [
    {"name": "Player", "tag": "Player", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": 2,
     "components": [
       {"type": "Probe", "flag": true, "count": 7, "mask": 4294967040, "speed": 4.5, "label": "me", "mode": "Auto",
        "v2": [1, 2], "v3": [3, 4, 5], "turn": [10, 20, 30], "color": [1, 0.5, 0],
        "ints": [1, 2, 3], "points": [[0, 0, 0], [1, 1, 1]], "clip": {"name": "shot", "length": 0.4},
        "bullet": "Bullet", "spawns": ["Bullet"],
        "target": {"ref": "Range/Dummy 2"}, "muzzle": {"ref": "Player/Head/Muzzle"},
        "eye": {"ref": "Player/Head"}, "hitBox": {"ref": "Range/Dummy 2"},
        "friends": [{"ref": "Range"}, null]},
       {"type": "Probe", "enabled": false, "mode": 1, "clip": "click", "even": 4}
     ],
     "children": [
       {"name": "Head", "position": [0, 1.6, 0], "components": [{"type": "Camera", "fieldOfView": 75}],
        "children": [{"name": "Muzzle", "layer": 9}]}
     ]},
    {"name": "Range", "children": [
       {"name": "Dummy 2", "position": [0, 0, 20], "active": false,
        "components": [{"type": "BoxCollider", "size": [1, 2, 1], "center": [0, 1, 0], "isTrigger": true},
                       {"type": "Rigidbody", "mass": 70, "isKinematic": true}]},
       {"name": "Floor", "components": [{"type": "MeshCollider", "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 0, 1]], "triangles": [0, 2, 1]}}]},
       {"name": "Sign", "components": [{"type": "Animator", "states": [
          {"name": "Idle", "length": 1, "loop": true},
          {"name": "Fire", "length": 0.25, "events": [{"time": 0.1, "function": "Shot"}]}]}]}
    ]}
  ]
})";

TEST_F(ContentTest, GoodDocumentBuildsHierarchyValuesAndReferences) {
  // An empty error list is checked as well, since a load could succeed and still log something.
  ASSERT_TRUE(content::LoadDocument(engine_, Write("good.json", kGood)));
  EXPECT_TRUE(Errors().empty());
  // Player, Head, Muzzle, Range, Dummy 2, Floor and Sign. The inactive Dummy 2 counts, while the
  // template Bullet and its child Tip do not.
  EXPECT_EQ(engine_.ObjectCount(), 7u);

  SceneObject* player = engine_.Find("Player");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->Tag(), "Player");
  EXPECT_TRUE(m::Approximately(player->GetTransform().Position(), {1, 2, 3}));
  EXPECT_TRUE(m::Approximately(player->GetTransform().Rotation(), m::Euler(0, 90, 0)));
  // The document gives the scale as the single number 2, which goes to all three axes.
  EXPECT_TRUE(m::Approximately(player->GetTransform().LocalScale(), core::Vector3(2.0f)));

  // The two probes come back in the order of the document, so the first is the one with all the
  // values.
  const auto probes = player->GetComponents<Probe>();
  ASSERT_EQ(probes.size(), 2u);
  const Probe& p = *probes[0];
  EXPECT_TRUE(p.flag);
  EXPECT_EQ(p.count, 7);
  // 4294967040 is too large for a signed int, so this also shows that masks are read as unsigned.
  EXPECT_EQ(p.mask, 0xFFFFFF00u);
  EXPECT_FLOAT_EQ(p.speed, 4.5f);
  EXPECT_EQ(p.label, "me");
  EXPECT_EQ(p.mode, Mode::Auto);
  EXPECT_EQ(p.v2, core::Vector2(1, 2));
  EXPECT_EQ(p.v3, core::Vector3(3, 4, 5));
  EXPECT_TRUE(m::Approximately(p.turn, m::Euler(10, 20, 30)));
  // The document gives three numbers; the missing alpha becomes 1.
  EXPECT_EQ(p.color, core::Color(1, 0.5f, 0, 1));
  EXPECT_EQ(p.ints, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(p.points.size(), 2u);
  EXPECT_EQ(p.points[1], core::Vector3(1));
  EXPECT_EQ(p.clip, (engine::AudioClip{"shot", 0.4f}));
  EXPECT_EQ(p.bullet, "Bullet");
  EXPECT_EQ(p.spawns, std::vector<std::string>{"Bullet"});

  // Dummy 2 is reached from its parent, and the object found here is what the references below are
  // compared with.
  engine::Transform* dummyNode = engine_.Find("Range")->GetTransform().Find("Dummy 2");
  ASSERT_NE(dummyNode, nullptr);
  SceneObject* dummy = &dummyNode->GetObject();
  // One form of reference, four results: target gives the object, muzzle the transform, eye the
  // camera and hitBox the box collider, found through its base type.
  EXPECT_EQ(p.target.Get(), dummy);
  EXPECT_EQ(p.muzzle.Get(), player->GetTransform().Find("Head/Muzzle"));
  EXPECT_EQ(p.eye.Get(), player->GetTransform().Find("Head")->GetObject().GetComponent<engine::Camera>());
  EXPECT_EQ(p.hitBox.Get(), dummy->GetComponent<physics::BoxCollider>());
  ASSERT_EQ(p.friends.size(), 2u);
  EXPECT_EQ(p.friends[0].Get(), engine_.Find("Range"));
  // A null in the document is an empty reference that keeps its place in the list, so the size is
  // still 2.
  EXPECT_FALSE(p.friends[1]);
  // Fields, references included, were set before the component woke.
  EXPECT_EQ(p.awakes, 1);
  EXPECT_TRUE(p.awakeSawTarget);
  EXPECT_FLOAT_EQ(p.awakeSpeed, 4.5f);

  // The short forms: the mode as the number 1, the clip as a bare name, whose length is then 0,
  // and the count set through the custom field "even".
  const Probe& second = *probes[1];
  EXPECT_FALSE(second.IsEnabled());
  EXPECT_EQ(second.mode, Mode::Single);
  EXPECT_EQ(second.clip, (engine::AudioClip{"click", 0.0f}));
  EXPECT_EQ(second.count, 4);

  EXPECT_FLOAT_EQ(player->GetTransform().Find("Head")->GetObject().GetComponent<engine::Camera>()->fieldOfView, 75.0f);
  EXPECT_EQ(player->GetTransform().Find("Head/Muzzle")->GetObject().Layer(), 9);

  // The object was built in full although it is inactive; its components are checked below.
  EXPECT_FALSE(dummy->ActiveSelf());
  auto* box = dummy->GetComponent<physics::BoxCollider>();
  EXPECT_EQ(box->Size(), core::Vector3(1, 2, 1));
  EXPECT_EQ(box->Center(), core::Vector3(0, 1, 0));
  EXPECT_TRUE(box->IsTrigger());
  auto* body = dummy->GetComponent<physics::Rigidbody>();
  EXPECT_FLOAT_EQ(body->Mass(), 70.0f);
  EXPECT_TRUE(body->IsKinematic());

  auto* floor = engine_.Find("Range/Floor")->GetComponent<physics::MeshCollider>();
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->Vertices().size(), 3u);
  // The indices keep the order given in the document, which decides the side a triangle faces.
  EXPECT_EQ(floor->Triangles(), (std::vector<int>{0, 2, 1}));

  auto* animator = engine_.Find("Range/Sign")->GetComponent<engine::Animator>();
  ASSERT_NE(animator, nullptr);
  EXPECT_TRUE(animator->HasState("Idle"));
  EXPECT_FLOAT_EQ(animator->StateLength("Fire"), 0.25f);

  // The built scene runs.
  EXPECT_TRUE(engine_.RunFrames(3, 0.02f));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ContentTest, TemplatesAreRegisteredAndInstantiable) {
  ASSERT_TRUE(content::LoadDocument(engine_, Write("good.json", kGood)));
  // Bullet is looked up in the template library, not in the scene.
  const SceneObject* bullet = engine_.Templates().Find("Bullet");
  ASSERT_NE(bullet, nullptr);
  EXPECT_EQ(bullet->Layer(), 8);
  const Probe* tp = bullet->GetComponent<Probe>();
  ASSERT_NE(tp, nullptr);
  // A reference inside a template points into the template itself.
  EXPECT_EQ(tp->target.Get(), &bullet->GetTransform().Find("Tip")->GetObject());
  // Being registered does not wake a template; only the copy made below wakes.
  EXPECT_EQ(tp->awakes, 0);

  // The copy is a scene object of its own, with the template's values and its child Tip.
  SceneObject& copy = engine_.Instantiate(*bullet, {0, 0, 5}, m::Identity());
  EXPECT_EQ(copy.Name(), "Bullet(Clone)");
  ASSERT_NE(copy.GetComponent<Probe>(), nullptr);
  EXPECT_FLOAT_EQ(copy.GetComponent<Probe>()->speed, 300.0f);
  EXPECT_EQ(copy.GetComponent<Probe>()->awakes, 1);
  EXPECT_NE(copy.GetTransform().Find("Tip"), nullptr);
}

// Weapons look up the HUD's crosshair when they wake; the HUD comes later in the file.
TEST_F(ContentTest, EveryRootIsThereWhenTheFirstComponentWakes) {
  // The order in the document matters: if each root woke as soon as it was built, the first probe
  // would count 1 and the second 2. All three must count 3.
  ASSERT_TRUE(content::LoadDocument(engine_, Write("roots.json", R"({"objects": [
      {"name": "Player", "components": [{"type": "Probe"}]},
      {"name": "Hud", "components": [{"type": "Probe"}]},
      {"name": "Pool", "components": [{"type": "Probe"}]}]})")));
  const auto probes = engine_.FindObjectsOfType<Probe>();
  ASSERT_EQ(probes.size(), 3u);
  for (const Probe* p : probes) EXPECT_EQ(p->awakeSawProbes, 3u) << p->GetObject().Name();
}

TEST_F(ContentTest, IncludesAreRelativeToTheirFileAndReadOnce) {
  // Rifle refers to Shell, which comes from the file that weapons.json includes. The names must
  // therefore be checked against the templates of all the files together.
  Write("templates/common.json", R"({"templates": [{"name": "Shell", "components": [{"type": "Probe", "count": 1}]}]})");
  Write("templates/weapons.json", R"({"include": "common.json", "templates": [{"name": "Rifle",
        "components": [{"type": "Probe", "bullet": "Shell"}]}]})");
  // common.json is reached twice (directly and through weapons.json): one copy, no "twice" error.
  const fs::path file = Write("scenes/range.json", R"({"include": ["../templates/weapons.json", "../templates/common.json"],
        "objects": [{"name": "Range", "components": [{"type": "Probe", "spawns": ["Rifle", "Shell"]}]}]})");
  // The error text is added to the message only if there is one, as taking the first of an empty
  // list would fail by itself.
  ASSERT_TRUE(content::LoadDocument(engine_, file)) << (Errors().empty() ? "" : Errors()[0]);
  EXPECT_NE(engine_.Templates().Find("Shell"), nullptr);
  ASSERT_NE(engine_.Templates().Find("Rifle"), nullptr);
  EXPECT_EQ(engine_.Templates().Find("Rifle")->GetComponent<Probe>()->bullet, "Shell");
  // Shell once and Rifle once, although Shell's file is reached by two ways.
  EXPECT_EQ(engine_.Templates().Count(), 2u);
  EXPECT_EQ(engine_.ObjectCount(), 1u);
}

TEST_F(ContentTest, TemplateNamesMayComeFromTheEnginesLibrary) {
  // Made in code before the load, so the name is found in the engine though no document defines
  // it.
  engine_.Templates().Create("Grenade");
  const fs::path file = Write("scene.json", R"({"objects": [{"name": "Box", "components": [{"type": "Probe", "bullet": "Grenade"}]}]})");
  EXPECT_TRUE(content::LoadDocument(engine_, file));
  EXPECT_EQ(engine_.Find("Box")->GetComponent<Probe>()->bullet, "Grenade");
}

TEST_F(ContentTest, SceneFileLoadsThroughTheSceneManager) {
  const fs::path file = Write("good.json", kGood);
  // Registers the document under a name and the number 3; both are used to load it below.
  ASSERT_TRUE(content::RegisterSceneFile(engine_, "Range", 3, file));
  EXPECT_TRUE(engine_.Scenes().IsRegistered("Range"));
  EXPECT_EQ(engine_.ObjectCount(), 0u);  // checked, not built

  ASSERT_TRUE(engine_.Scenes().LoadScene("Range"));
  EXPECT_EQ(engine_.Scenes().ActiveScene().name, "Range");
  // The same seven objects as when the document is loaded directly.
  EXPECT_EQ(engine_.ObjectCount(), 7u);
  Probe* p = engine_.Find("Player")->GetComponent<Probe>();
  // A weak reference, so that it can be asked after the next load whether this probe is gone. The
  // plain pointer p must not be used after that load.
  const engine::Weak<Probe> first = p;
  EXPECT_EQ(p->awakes, 1);
  EXPECT_TRUE(p->awakeSawTarget);

  // A second load replaces the scene with fresh copies.
  ASSERT_TRUE(engine_.Scenes().LoadScene(3));
  // Seven and not fourteen: the objects of the first load were removed.
  EXPECT_EQ(engine_.ObjectCount(), 7u);
  // The old probe was destroyed, not used again.
  EXPECT_FALSE(first);
  ASSERT_NE(engine_.Find("Player"), nullptr);
  // The new probe woke once itself; a probe carried over and woken again would show 2.
  EXPECT_EQ(engine_.Find("Player")->GetComponent<Probe>()->awakes, 1);
  EXPECT_TRUE(engine_.RunFrames(2, 0.02f));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ContentTest, BadSceneFileIsNotRegistered) {
  // The flag is the number 0, which does not pass for false. The frame around it is sound.
  const fs::path file = Write("bad.json", FramedDocument(R"({"type": "Probe", "flag": 0})"));
  // The document is checked on registration, so the fault shows here and not at the first load of
  // the scene.
  EXPECT_FALSE(content::RegisterSceneFile(engine_, "Range", 0, file));
  EXPECT_FALSE(engine_.Scenes().IsRegistered("Range"));
  EXPECT_EQ(Errors().size(), 1u);
  EXPECT_EQ(engine_.ObjectCount(), 0u);
}

TEST_F(ContentTest, ContentRootFollowsTheEnvironment) {
  // Null when the variable is not set, which is different from being set to an empty text. The
  // last lines depend on that difference.
  const char* before = std::getenv("FIELDOPS_CONTENT");
  // Copied at once, because the text behind the pointer may change or vanish when the variable is
  // changed below.
  const std::string saved = before ? before : "";
  ::unsetenv("FIELDOPS_CONTENT");
  // With the variable unset, the root is a folder named content that must really exist.
  const fs::path builtIn = content::ContentRoot();
  EXPECT_EQ(builtIn.filename(), "content");
  EXPECT_TRUE(fs::is_directory(builtIn));
  ::setenv("FIELDOPS_CONTENT", dir_.c_str(), 1);
  // With the variable set, its path is taken as it stands.
  EXPECT_EQ(content::ContentRoot(), dir_);
  // The environment is shared by the whole process, so it is put back for the tests that follow:
  // the old text if there was one, otherwise unset again.
  if (before)
    ::setenv("FIELDOPS_CONTENT", saved.c_str(), 1);
  else
    ::unsetenv("FIELDOPS_CONTENT");
}

}  // namespace
