// The JSON document: what the parser accepts and how it splits the text, what the encoder writes, the
// builders and readers, the lifetime of the texts it hands out, and the bounds on hostile input.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TZeltoJSON.h"
#include "TZeltoJSONParser.h"
#include "TestCommaLocale.h"
#include "TestLogCapture.h"

using namespace std::string_literals;

namespace {

// One parsed member: value is nullopt when ValueVar has no buffer, and quoted is set when
// ScapeValue is exactly one double quote.
struct Member {
    std::string name;
    std::optional<std::string> value;  // nullopt: a null member
    bool quoted = false;
};
using Object = std::vector<Member>;

// All the bytes up to LenFileData, zero bytes included, or "" when there is no buffer.
std::string Text(const TZeltoMemory& m) {
    return m.FileData != nullptr ? std::string(reinterpret_cast<const char*>(m.FileData), m.LenFileData) : "";
}

// Walks every object in ListArray and every TValueJSON in it; GetListValue must return a list for
// each index below Count.
std::vector<Object> Objects(TZeltoJSON& doc) {
    std::vector<Object> objects;
    for (uint32_t i = 0; i < doc.ListArray.Count; ++i) {
        Object object;
        TZeltoList* list = doc.GetListValue(static_cast<int>(i));
        for (uint32_t j = 0; j < list->Count; ++j) {
            const auto* v = static_cast<const TValueJSON*>(list->Items[j]);
            Member m{Text(v->NameVar), std::nullopt, Text(v->ScapeValue) == "\""};
            if (v->ValueVar.FileData != nullptr)
                m.value = Text(v->ValueVar);
            object.push_back(m);
        }
        objects.push_back(object);
    }
    return objects;
}

// A compact form for comparison: quoted values in quotes, raw values in angle brackets, nulls as
// NULL, so {"a":1,"b":"x y"} reads {a=<1>;b="x y";}.
std::string Describe(const std::vector<Object>& objects) {
    std::string out;
    for (const auto& object : objects) {
        out += "{";
        for (const auto& m : object) {
            out += m.name + "=" +
                   (m.value ? (m.quoted ? "\"" + *m.value + "\"" : "<" + *m.value + ">") : "NULL");
            out += ";";
        }
        out += "}";
    }
    return out;
}

// Every encode checked here expects BuffJSON and BuffJSONPlain to hold the same text.
std::string Encoded(TZeltoJSON& doc, int forceArray = 0) {
    EXPECT_EQ(doc.EncodeJSON(forceArray), 1);
    EXPECT_EQ(Text(doc.BuffJSON), Text(doc.BuffJSONPlain));
    return Text(doc.BuffJSON);
}

std::string Repeat(const std::string& piece, uint32_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (uint32_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct LoadCase {
    const char* what;
    std::string input;  // may hold zero bytes
    int result;
    std::vector<Object> objects;
    std::string encoded;  // BuffJSON after the load (empty after a failed one)
};

// The input goes in through a TZeltoMemory with its length, so zero bytes in it reach the parser.
void ExpectLoads(const LoadCase& c) {
    SCOPED_TRACE(c.what);
    TZeltoMemory buffer;
    buffer.Add(c.input.data(), static_cast<uint32_t>(c.input.size()));
    TZeltoJSON doc;
    EXPECT_EQ(doc.LoadFromMemory(&buffer), c.result);
    EXPECT_EQ(Describe(Objects(doc)), Describe(c.objects));
    // On success BuffJSON already holds the re-encoded text; after a failed load it is empty, even
    // though the objects parsed so far stay.
    EXPECT_EQ(Text(doc.BuffJSON), c.encoded);
    // A text with a backslash would double again on each load, "C:\\dir" becoming "C:\\\\dir", so
    // only texts without one are loaded a second time.
    if (c.result == 1 && c.encoded.find('\\') == std::string::npos) {
        // The canonical text is a fixed point (a backslash, having no escape meaning, doubles again).
        TZeltoJSON again;
        EXPECT_EQ(again.LoadFromMemory(c.encoded.c_str()), 1);
        EXPECT_EQ(Text(again.BuffJSON), c.encoded);
    }
}

}  // namespace

TEST(TZeltoJSON, ParsesAndReencodesTheDevicesDialect) {
    // Note "empty object" and "runs out inside the first member": they return 0 and still leave
    // one empty object, and "one object in an array" is written back without the brackets.
    const std::vector<LoadCase> cases = {
        {"number and string",
         R"({"a":1,"b":"x y"})",
         1,
         {{{"a", "1"}, {"b", "x y", true}}},
         R"({"a":1,"b":"x y"})"},
        {"blanks between the parts; the one before the brace is the value's",
         R"({ "a" : 1 })",
         1,
         {{{"a", "1 "}}},
         R"({"a":1 })"},
        {"blanks inside a name", R"({"a b":1})", 1, {{{"a b", "1"}}}, R"({"a b":1})"},
        {"empty object", "{}", 0, {{}}, ""},
        {"trailing comma", R"({"a":1,})", 0, {{{"a", "1"}}}, ""},
        {"line break outside a value", "{\n\"a\":1}", 0, {{}}, ""},
        {"tab before the colon", "{\"a\"\t:1}", 0, {{}}, ""},
        {"line break and tab inside a quoted value",
         "{\"a\":\"x\ty\nz\"}",
         1,
         {{{"a", "x\ty\nz", true}}},
         "{\"a\":\"x\ty\nz\"}"},
        {"empty string is written as null", R"({"a":""})", 1, {{{"a", "", true}}}, R"({"a":null})"},
        {"missing value is empty", R"({"a":,"b":2})", 1, {{{"a", ""}, {"b", "2"}}}, R"({"a":null,"b":2})"},
        {"literals stay raw",
         R"({"a":null,"b":true})",
         1,
         {{{"a", "null"}, {"b", "true"}}},
         R"({"a":null,"b":true})"},
        {"two objects in an array",
         R"([{"a":1},{"b":2}])",
         1,
         {{{"a", "1"}}, {{"b", "2"}}},
         R"([{"a":1},{"b":2}])"},
        {"one object in an array", R"( [ {"a":1} ] )", 1, {{{"a", "1"}}}, R"({"a":1})"},
        {"array never closed", R"([{"a":1})", 1, {{{"a", "1"}}}, R"({"a":1})"},
        {"second outer bracket", R"([[{"a":1}])", 0, {}, ""},
        {"junk after an object in an array", R"([{"a":1} x)", 0, {{{"a", "1"}}}, ""},
        {"text after the document is ignored", R"({"a":1}xyz)", 1, {{{"a", "1"}}}, R"({"a":1})"},
        {"text after a quoted value is ignored",
         R"({"a":"x"junk,"b":2})",
         1,
         {{{"a", "x", true}, {"b", "2"}}},
         R"({"a":"x","b":2})"},
        {"runs out after a member", R"({"a":1,)", 1, {{{"a", "1"}}}, R"({"a":1})"},
        {"runs out inside the first member", R"({"a":1)", 0, {{}}, ""},
        {"empty input", "", 0, {}, ""},
        {"not an object", "x", 0, {}, ""},
        {"a brace inside a quoted text closes the nested object",
         R"({"o":{"x":"}"},"k":2})",
         1,
         {{{"o", R"({"x":"}")"}}},
         R"({"o":{"x":"}"})"},
        {"nested object and array are raw",
         R"({"o":{"x":1},"l":[1,2]})",
         1,
         {{{"o", R"({"x":1})"}, {"l", "[1,2]"}}},
         R"({"o":{"x":1},"l":[1,2]})"},
        {"deep nesting with brackets inside an object",
         R"({"o":{"a":[{"b":{"c":"]"}}]}})",
         1,
         {{{"o", R"({"a":[{"b":{"c":"]"}}]})"}}},
         R"({"o":{"a":[{"b":{"c":"]"}}]}})"},
        {"backslash has no escape meaning and is doubled",
         R"({"p":"C:\dir"})",
         1,
         {{{"p", R"(C:\dir)", true}}},
         R"({"p":"C:\\dir"})"},
        {"marker text alone is written as it is",
         R"({"m":"a$//$b"})",
         1,
         {{{"m", "a$//$b", true}}},
         R"({"m":"a$//$b"})"},
        {"raw values are doubled too",
         R"({"o":{"p":"a\b"}})",
         1,
         {{{"o", R"({"p":"a\b"})"}}},
         R"({"o":{"p":"a\\b"}})"},
        {"same name twice", R"({"a":1,"A":2})", 1, {{{"a", "1"}, {"A", "2"}}}, R"({"a":1,"A":2})"},
        {"a zero byte cuts a name and a quoted value short",
         "{\"a\0z\":\"x\0y\",\"b\":2}"s,
         1,
         {{{"a", "x", true}, {"b", "2"}}},
         R"({"a":"x","b":2})"},
        {"a zero byte after a nested value has closed",
         "{\"o\":{\"x\":1}\0,\"k\":2}"s,
         1,
         {{{"o", R"({"x":1})"}, {"k", "2"}}},
         R"({"o":{"x":1},"k":2})"},
    };
    for (const auto& c : cases)
        ExpectLoads(c);
}

// What is written reads back as the document that was loaded: a value keeps every byte but its
// backslashes, which are doubled, and a nested value that a zero byte would leave unbalanced is refused
// rather than written out to swallow what follows it.
TEST(TZeltoJSON, WrittenTextReadsBackAsTheLoadedDocument) {
    // A backslash does not escape the quote after it: in "$//$\" the quote ends the string, the
    // value ends in a backslash, and that backslash is written doubled.
    const std::vector<LoadCase> cases = {
        {"marker text next to a backslash",
         R"({"m":"$//$\"})",
         1,
         {{{"m", R"($//$\)", true}}},
         R"({"m":"$//$\\"})"},
        {"marker formed across a backslash",
         R"({"m":"$//\"})",
         1,
         {{{"m", R"($//\)", true}}},
         R"({"m":"$//\\"})"},
        {"marker text in a raw value with a backslash",
         R"({"o":{"p":"a\b$//$"}})",
         1,
         {{{"o", R"({"p":"a\b$//$"})"}}},
         R"({"o":{"p":"a\\b$//$"}})"},
        {"zero byte inside a nested object", "{\"o\":{\"x\":1\0},\"k\":2}"s, 0, {{}}, ""},
        {"zero byte inside an array, after a member", "{\"a\":1,\"l\":[1\0,2]}"s, 0, {{{"a", "1"}}}, ""},
    };
    for (const auto& c : cases) {
        TestLogCapture log;
        ExpectLoads(c);
        if (c.result == 0) {
            // Only the refused loads must log the zero byte found in a nested value.
            EXPECT_TRUE(log.Contains("Parse JSON, byte zero dentro do valor aninhado, count=[")) << c.what;
        }
    }
}

TEST(TZeltoJSON, BadCharactersAreLoggedWithStepOffsetAndByte) {
    // Each line gives the parse step, the byte's offset and the byte itself with its hex: in
    // {"a"=1} the '=' at offset 4 shows as [=][3D], and a control byte shows as '.'.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"x", "Parse JSON, Caracteres invalido, StepParse=[0], count=[0], BuffAtual=[x][78]\n"},
        {"{}", "Parse JSON, Caracteres Invalidos, StepParse=[1], count=[1], BuffAtual=[}][7D]\n"},
        {R"({"a"=1})", "Parse JSON, Caracteres invalido, StepParse=[2], count=[4], BuffAtual=[=][3D]\n"},
        {R"([{"a":1};)", "Parse JSON, Caracteres invalido, StepParse=[5], count=[8], BuffAtual=[;][3B]\n"},
        // A control byte from a peer is not written raw into the log.
        {"{\n", "Parse JSON, Caracteres Invalidos, StepParse=[1], count=[1], BuffAtual=[.][0A]\n"},
    };
    for (const auto& [input, line] : cases) {
        SCOPED_TRACE(input);
        TestLogCapture log;
        TZeltoJSON doc;
        EXPECT_EQ(doc.LoadFromMemory(input.c_str()), 0);
        EXPECT_TRUE(log.Contains(line)) << log.Text();
    }
}

// Loading from a TZeltoMemory parses it in place, writing zero bytes over quotes and separators,
// so the buffer cannot be parsed again.
TEST(TZeltoJSON, LoadingConsumesABufferButNotAText) {
    TZeltoMemory buffer;
    const std::string input = R"({"a":"b","c":1})";
    buffer.Add(input.c_str());
    TZeltoJSON doc;
    ASSERT_EQ(doc.LoadFromMemory(&buffer), 1);
    EXPECT_EQ(Text(buffer), "{\"a\0:\"b\0\0\"c\0:1\0"s);

    char text[] = R"({"a":"b"})";
    // Loading from a plain text leaves the text as it was.
    ASSERT_EQ(doc.LoadFromMemory(text), 1);
    EXPECT_STREQ(text, R"({"a":"b"})");

    // A null buffer returns 0 and still empties the document loaded before.
    EXPECT_EQ(doc.LoadFromMemory(static_cast<TZeltoMemory*>(nullptr)), 0);
    EXPECT_EQ(doc.ListArray.Count, 0u);
    ASSERT_EQ(doc.LoadFromMemory(text), 1);
    // A null text does the same, and also empties BuffJSON.
    EXPECT_EQ(doc.LoadFromMemory(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(doc.ListArray.Count, 0u);
    EXPECT_EQ(doc.BuffJSON.LenFileData, 0u);
}

TEST(TZeltoJSON, EncodesBuiltMembers) {
    TZeltoJSON doc;
    EXPECT_EQ(doc.Add("a", "b"), 1);
    EXPECT_EQ(doc.Add("n", 5), 1);
    EXPECT_EQ(Encoded(doc), R"({"a":"b","n":5})");
    // Passing 1 wraps even a single object in brackets.
    EXPECT_EQ(Encoded(doc, 1), R"([{"a":"b","n":5}])");
    // NewArray starts object 1; later Adds go there, and a null text is written as null.
    EXPECT_EQ(doc.NewArray(), 1);
    EXPECT_EQ(doc.IndiceAddArray, 1);
    EXPECT_EQ(doc.Add("m", static_cast<const char*>(nullptr)), 1);
    EXPECT_EQ(Encoded(doc), R"([{"a":"b","n":5},{"m":null}])");

    TZeltoJSON typed;
    // Floats are written with two decimals (3.9f gives 3.90, -0.004f gives -0.00), and the quotes
    // inside a string are written as they are.
    typed.Add("i", int32_t{-5});
    typed.Add("u", uint32_t{4294967295u});
    typed.Add("l", uint64_t{18446744073709551615u});
    typed.Add("f", 3.9f);
    typed.Add("g", -0.004f);
    typed.Add("q", "say \"hi\"");
    EXPECT_EQ(Encoded(typed),
              R"({"i":-5,"u":4294967295,"l":18446744073709551615,"f":3.90,"g":-0.00,"q":"say "hi""})");

    // Peers read a decimal point, whatever locale the window toolkit has set.
    {
        TestCommaLocale comma;
        TZeltoJSON localised;
        localised.Add("f", 1.5f);
        // The locale's name may be null, in which case "C" is shown instead.
        EXPECT_EQ(Encoded(localised), R"({"f":1.50})") << (comma.name != nullptr ? comma.name : "C");
    }

    TZeltoJSON empty;
    // An empty document encodes as nothing, or as "[]" when brackets are forced.
    EXPECT_EQ(Encoded(empty), "");
    EXPECT_EQ(Encoded(empty, 1), "[]");
}

TEST(TZeltoJSON, NestsDocumentsAsRawValues) {
    TZeltoJSON content;
    content.Add("x", 1);
    TZeltoJSON command;
    command.Add("command", "SET_CONFIG_FABRICA");
    // A nested document becomes a raw value: in brackets by default, as a plain object when the
    // third argument is 0.
    EXPECT_EQ(command.Add("content", &content), 1);
    EXPECT_EQ(command.Add("plain", &content, 0), 1);
    EXPECT_EQ(Encoded(command), R"({"command":"SET_CONFIG_FABRICA","content":[{"x":1}],"plain":{"x":1}})");

    content.Add("y", "z");
    // The member found is refilled under the name given.
    EXPECT_EQ(command.Update("CONTENT", &content, 1), 1);
    EXPECT_EQ(command.Update("extra", &content, 0), 1);
    EXPECT_EQ(
        Encoded(command),
        R"({"command":"SET_CONFIG_FABRICA","CONTENT":[{"x":1,"y":"z"}],"plain":{"x":1},"extra":{"x":1,"y":"z"}})");

    TestLogCapture log;
    EXPECT_EQ(command.Add("none", static_cast<TZeltoJSON*>(nullptr)), 0);
    EXPECT_EQ(command.Update("none", static_cast<TZeltoJSON*>(nullptr), 1), 0);
    EXPECT_TRUE(log.Contains("Parametro invalido Value=[(nil)]\n"));
    // A null entry in content's object makes its encoding fail, so the Add returns 0 and adds
    // nothing.
    content.GetListValue(0)->Add(nullptr);
    EXPECT_EQ(command.Add("broken", &content), 0);
    EXPECT_TRUE(log.Contains("Falha ao criar JSON do value passado\n"));
    EXPECT_EQ(command.GetValueJSON(0, "broken"), nullptr);
}

TEST(TZeltoJSON, EncodingFailsOnAnUnreadableEntryAndLeavesNoText) {
    TestLogCapture log;
    TZeltoJSON doc;
    doc.Add("a", 1);
    // A null entry in an object makes the encode return 0 and empties both buffers; the log gives
    // the entry's position.
    doc.GetListValue(0)->Add(nullptr);
    EXPECT_EQ(doc.EncodeJSON(), 0);
    EXPECT_EQ(doc.BuffJSON.LenFileData, 0u);
    EXPECT_EQ(doc.BuffJSONPlain.LenFileData, 0u);
    EXPECT_TRUE(log.Contains("Falha ao recuperar Valor, ValueTmp is NULL count=[1]\n"));

    TZeltoJSON objects;
    objects.Add("a", 1);
    objects.ListArray.Add(nullptr);
    EXPECT_EQ(objects.EncodeJSON(), 0);
    EXPECT_TRUE(log.Contains("Falha ao recuperar a lista countArray=[1]\n"));
}

TEST(TZeltoJSON, AddIfDifferentUpdateAndIncrement) {
    TZeltoJSON doc;
    const char* same = "x";
    // A value equal to its reference adds nothing and still returns 1; a null text against a null
    // reference counts as equal.
    EXPECT_EQ(doc.AddIfDifferent("t", "x", same), 1);
    EXPECT_EQ(doc.AddIfDifferent("t0", static_cast<const char*>(nullptr), nullptr), 1);
    EXPECT_EQ(doc.AddIfDifferent("i", 7, 7), 1);
    EXPECT_EQ(doc.AddIfDifferent("f", 1.5f, 1.5f), 1);
    EXPECT_EQ(doc.ListArray.Count, 0u);
    // Each value that differs from its reference is added, a text against a null reference
    // included.
    EXPECT_EQ(doc.AddIfDifferent("t", "y", same), 1);
    EXPECT_EQ(doc.AddIfDifferent("t0", "y", nullptr), 1);
    EXPECT_EQ(doc.AddIfDifferent("i", 8, 7), 1);
    EXPECT_EQ(doc.AddIfDifferent("f", 2.5f, 1.5f), 1);
    EXPECT_EQ(Encoded(doc), R"({"t":"y","t0":"y","i":8,"f":2.50})");

    TZeltoJSON dup;
    // Two names that differ only in case: Update matches the first one, and a name not found is
    // appended, here with a quote as its ScapeValue.
    ASSERT_EQ(dup.LoadFromMemory(R"({"n":1,"N":2})"), 1);
    EXPECT_EQ(dup.Update("n", 3), 1);
    EXPECT_EQ(dup.Update("s", "v", "\"", 0), 1);
    EXPECT_EQ(Encoded(dup), R"({"n":3,"N":2,"s":"v"})");
    // A string refilled as a number loses its quotes, and the other way round; the first match (any
    // case) is the one refilled, under the name given.
    EXPECT_EQ(dup.Update("s", 4), 1);
    // "N" matches the first member, "n", which is renamed "N" and becomes a quoted text.
    EXPECT_EQ(dup.Update("N", "two", "\"", 0), 1);
    EXPECT_EQ(Encoded(dup), R"({"N":"two","N":2,"s":4})");

    TZeltoJSON counter;
    // The first call finds no member and starts from 10 plus 1, giving 11; the second finds it
    // (any case) and gives 12.
    EXPECT_EQ(counter.IncValue_Int("AppUse", 1, 10), 1);
    EXPECT_EQ(counter.IncValue_Int("appuse", 1, 10), 1);
    EXPECT_EQ(counter.GetValue_Int("AppUse"), 12);
    counter.Update("AppUse", INT32_MAX);
    // The start value is not used once the member exists; INT32_MAX plus 1 wraps round to
    // INT32_MIN.
    EXPECT_EQ(counter.IncValue_Int("AppUse", 1, 0), 1);
    EXPECT_EQ(counter.GetValue_Int("AppUse"), INT32_MIN);
}

TEST(TZeltoJSON, ReadersLookInObjectZeroWithoutRegardToCase) {
    TestLogCapture log;
    TZeltoJSON doc;
    // The readers look only in object 0 and ignore case; "b" is in object 1, so reading it from
    // object 0 falls back to the default and logs.
    ASSERT_EQ(
        doc.LoadFromMemory(R"([{"command":"RESTART","result":3,"v":"3.90","a":1,"A":2,"e":""},{"b":2}])"), 1);
    EXPECT_STREQ(doc.GetValue("COMMAND"), "RESTART");
    EXPECT_STREQ(doc.GetValue("a"), "1");
    EXPECT_STREQ(doc.GetValue("e"), "");
    EXPECT_EQ(doc.GetValue_Int("Result"), 3);
    EXPECT_EQ(doc.GetValue_Int("missing", -1), -1);
    EXPECT_FLOAT_EQ(doc.GetValue_Float("v", 0), 3.9f);
    EXPECT_FLOAT_EQ(doc.GetValue_Float("missing", 1.25f), 1.25f);
    // A member that is present but not a number reads as 0; the default is used only when the
    // member is missing.
    EXPECT_EQ(doc.GetValue_Int("command", 9), 0);
    EXPECT_STREQ(doc.GetValue(0, "b", "default"), "default");
    EXPECT_TRUE(log.Contains("Nao foi encontrado a NameVar=[b], retornando valor default\n"));
    EXPECT_STREQ(doc.GetValue(1, "B", "default"), "2");
    EXPECT_EQ(doc.GetValue(5, "b", nullptr), nullptr);
    EXPECT_EQ(doc.GetValue(nullptr), nullptr);
    // A prefix of a name ("ab" against "a") and a non-ASCII name both find nothing.
    EXPECT_EQ(doc.GetValueJSON(0, "ab"), nullptr);
    EXPECT_EQ(doc.GetValueJSON(0, "é"), nullptr);

    // New members go to the last object read; Update and the readers stay on object 0.
    EXPECT_EQ(doc.IndiceAddArray, 1);
    doc.Add("c", 3);
    doc.Update("result", 0);
    EXPECT_EQ(Encoded(doc),
              R"([{"command":"RESTART","result":0,"v":"3.90","a":1,"A":2,"e":null},{"b":2,"c":3}])");

    TZeltoJSON nulls;
    nulls.Add("n", static_cast<const char*>(nullptr));
    // A member that exists with a null value returns nullptr, not the default, while the integer
    // reader falls back to 4.
    EXPECT_EQ(nulls.GetValue(0, "n", "default"), nullptr);
    EXPECT_EQ(nulls.GetValue_Int("n", 4), 4);
}

// Numbers beyond 32 bits read as atol reads them where a long has 32 bits: saturated, never with
// the sign turned round.
TEST(TZeltoJSON, IntegersOutOfRangeSaturate) {
    TZeltoJSON doc;
    // "huge" has 20 digits, beyond even 64 bits; the other values lie just outside 32 bits.
    ASSERT_EQ(doc.LoadFromMemory(R"({"big":3000000000,"small":-3000000000,"max":2147483647,"huge":)"
                                 R"(99999999999999999999,"over":2147483648,"under":-2147483649})"),
              1);
    EXPECT_EQ(doc.GetValue_Int("big"), INT32_MAX);
    EXPECT_EQ(doc.GetValue_Int("small"), INT32_MIN);
    EXPECT_EQ(doc.GetValue_Int("max"), INT32_MAX);
    EXPECT_EQ(doc.GetValue_Int("huge"), INT32_MAX);
    EXPECT_EQ(doc.GetValue_Int("over"), INT32_MAX);
    EXPECT_EQ(doc.GetValue_Int("under"), INT32_MIN);
}

TEST(TZeltoJSON, HandedOutTextsLiveAsLongAsTheirDocument) {
    TZeltoJSON answer;
    // The texts handed out stay readable through a reload and a Clear, as long as the TZeltoJSON
    // object itself lives.
    ASSERT_EQ(answer.LoadFromMemory(R"({"result":0,"command":"SEND_KAVIXINFO","content":[{"x":1}]})"), 1);
    const char* command = answer.GetValue("command");
    const char* content = answer.GetValue("content");
    ASSERT_EQ(answer.LoadFromMemory(R"({"command":"OTHER"})"), 1);
    EXPECT_STREQ(command, "SEND_KAVIXINFO");
    answer.Clear();
    EXPECT_STREQ(content, R"([{"x":1}])");
    TZeltoJSON inner;
    // The raw "content" text is a whole JSON array that loads on its own.
    EXPECT_EQ(inner.LoadFromMemory(content), 1);
    EXPECT_EQ(inner.GetValue_Int("x"), 1);

    // Update gives the member a new text; the one handed out before stays readable.
    TZeltoJSON doc;
    doc.Add("k", "old");
    const char* before = doc.GetValue("k");
    // The new text goes to the member, and the pointer handed out before still reads "old".
    doc.Update("k", "new", "\"", 0);
    EXPECT_STREQ(before, "old");
    EXPECT_STREQ(doc.GetValue("k"), "new");
    // Reading the same text again hands out the same copy.
    EXPECT_EQ(doc.GetValue("k"), doc.GetValue("k"));
}

// What a document handed out goes with it: a process that reads a new secret in each of many short
// lived documents (a server provisioning device after device) holds none of them afterwards.
TEST(TZeltoJSON, TextsReadDoNotOutliveTheirDocument) {
    // mallinfo2().uordblks counts the bytes malloc has handed out and not yet freed.
    const auto inUse = [] { return mallinfo2().uordblks; };
    std::string text = "{\"wifi_Senha\":\"" + std::string(200, 'x') + "\"}";
    const size_t secretAt = text.find('x');
    const size_t before = inUse();
    for (int device = 0; device < 20000; ++device) {
        // Writes eight digits (device 42 gives "00000042") and a terminating zero, which the next
        // line overwrites with 'x' to keep the text whole and its length unchanged.
        std::snprintf(text.data() + secretAt, 9, "%08d", device);
        text[secretAt + 8] = 'x';
        TZeltoJSON doc;
        ASSERT_EQ(doc.LoadFromMemory(text.c_str()), 1);
        ASSERT_NE(doc.GetValue("wifi_Senha"), nullptr);
    }
    // Kept for the process's life, 20,000 texts of 200 bytes would hold more than 4 MB.
    EXPECT_LT(inUse(), before + 256 * 1024);
}

TEST(TZeltoJSON, ScapeUnicodeEscapesAllButASafeSet) {
    TValueJSON v;
    TZeltoMemory out;
    EXPECT_EQ(v.ScapeUnicode(" ()+,-./=09AZaz", &out), 1);
    EXPECT_EQ(Text(out), " ()+,-./=09AZaz");
    EXPECT_EQ(v.ScapeUnicode("\"\\\x01\xE9:", &out), 1);
    // The output holds only the second call's text, so ScapeUnicode replaces what out held rather
    // than appending.
    EXPECT_EQ(Text(out), R"(\u0022\u005c\u0001\u00e9\u003a)");
    TestLogCapture log;
    EXPECT_EQ(v.ScapeUnicode(nullptr, &out), 0);
    EXPECT_TRUE(log.Contains("Parametro invalido, DataInput=[(nil)] DataOutput=["));

    // With the flag, string values are stored escaped; raw values never are.
    TZeltoJSON doc;
    doc.IsScapeUnicode = 1;
    doc.Add("s", "a\"b");
    doc.Add("n", -1);
    EXPECT_EQ(Encoded(doc), R"({"s":"a\\u0022b","n":-1})");
    doc.Clear();
    EXPECT_EQ(doc.IsScapeUnicode, 1);
}

TEST(TZeltoJSON, StructureAndItsTraceLines) {
    TestLogCapture log;
    TZeltoJSON doc;
    // An empty document has no list at index 0 or -1; two NewArray calls leave IndiceAddArray at 1
    // with object 1 present.
    EXPECT_EQ(doc.GetListValue(0), nullptr);
    EXPECT_EQ(doc.GetListValue(-1), nullptr);
    EXPECT_EQ(doc.NewArray(), 1);
    EXPECT_EQ(doc.NewArray(), 1);
    EXPECT_TRUE(log.Contains("</TZeltoJSON::NewArray result=[1] IndiceAddArray=[1]>\n")) << log.Text();
    EXPECT_NE(doc.GetListValue(1), nullptr);
    // A null name is refused and leaves object 1 empty.
    EXPECT_EQ(doc.Add(nullptr, "x"), 0);
    EXPECT_EQ(doc.GetListValue(1)->Count, 0u);
    doc.Add("a", 1);
    // Clear removes every object and sets IndiceAddArray back to 0.
    EXPECT_EQ(doc.Clear(), 1);
    EXPECT_EQ(doc.ListArray.Count, 0u);
    EXPECT_EQ(doc.IndiceAddArray, 0);
}

TEST(TZeltoJSON, HostileInputIsRefusedBeyondTheLimits) {
    struct Case {
        const char* what;
        std::string input;
        const char* line;
    };
    // Each hostile case goes one past a parser limit: kMaxInput + 1 blanks, members + 1 members,
    // kMaxObjects + 1 objects, depth + 1 opening brackets inside a value.
    const uint32_t members = TZeltoJSONParser::kMaxMembers;
    const int depth = TZeltoJSONParser::kMaxNesting;
    const std::vector<Case> cases = {
        {"too long", std::string(TZeltoJSONParser::kMaxInput + 1, ' '), "acima do limite de ["},
        {"too many members", "{" + Repeat("\"a\":1,", members) + "\"a\":1}", "membros, count=["},
        {"too many objects", "[" + Repeat("{\"a\":1},", TZeltoJSONParser::kMaxObjects) + "{\"a\":1}]",
         "objetos, count=["},
        {"too deep", "{\"a\":" + std::string(depth + 1, '[') + std::string(depth + 1, ']') + "}",
         "aninhamento acima de ["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestLogCapture log;
        TZeltoJSON doc;
        EXPECT_EQ(doc.LoadFromMemory(c.input.c_str()), 0);
        EXPECT_TRUE(log.Contains(c.line));
    }

    // Right at the limits everything loads.
    TZeltoJSON doc;
    // Exactly kMaxMembers members, and kMaxNesting braces nested inside the member's value, both
    // load.
    EXPECT_EQ(doc.LoadFromMemory(("{" + Repeat("\"a\":1,", members - 1) + "\"a\":1}").c_str()), 1);
    EXPECT_EQ(doc.GetListValue(0)->Count, members);
    const std::string deep = "{\"a\":" + std::string(depth, '{') + std::string(depth, '}') + "}";
    EXPECT_EQ(doc.LoadFromMemory(deep.c_str()), 1);
}
