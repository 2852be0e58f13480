/*
 * Runs the zelto-reg commands against the settings store held in the registry member. Run
 * separates options from arguments, and Dispatch picks a command by its name and argument count.
 * Each command opens its key through the store, a KeyHandle closes the key on every path, and
 * Failed turns an errno-style result into an exit code. Export writes texts built by TZeltoRegText
 * key by key, recursively. Import reads such a text, parses all of it and only then writes it
 * inside one transaction.
 */
#include "TZeltoRegTool.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>

#include "TZeltoRegText.h"

namespace {

constexpr const char* kUsage =
    "usage: zelto-reg COMMAND ...\n"
    "  list [KEY]                          sub-keys and values of KEY\n"
    "  get KEY NAME                        one value\n"
    "  set KEY NAME VALUE [--type T]       T: sz (text), dword (number), binary (hexadecimal); without\n"
    "                                      --type a value keeps its type, a new one is a text\n"
    "  delete KEY [NAME]                   the value, or the key with everything below it\n"
    "  export [KEY]                        KEY and everything below it (all keys when none is given)\n"
    "  import FILE                         what export wrote (FILE - reads standard input)\n"
    "KEY is a backslash path, optionally starting with HKLM\\ or HKCU\\ (HKLM when absent).\n"
    "The store is $ZELTO_HOME/registry.db. Exit: 0 done, 1 no such key or value, 2 usage error,\n"
    "3 the store could not be read or written.\n";

// Large enough for any settings an operator keeps; a bigger file is surely not an export.
constexpr std::streamsize kMaxImport = 64 << 20;

// Deleter for KeyHandle, so every return closes the key. unique_ptr does not call it for a null
// pointer, so a failed open leaves nothing to close.
struct KeyCloser {
    TZeltoRegistry_Linux* registry;
    void operator()(TZeltoRegistryKey* key) const { registry->CloseKey(key); }
};
using KeyHandle = std::unique_ptr<TZeltoRegistryKey, KeyCloser>;

// Gives the key as messages show it, with the root spelled out: "hkcu\a" gives
// "HKEY_CURRENT_USER\a".
std::string FullName(const std::string& Key) {
    uint32_t root = 0;
    std::string path;
    TZeltoRegText::SplitKey(Key, &root, &path);
    return std::string(TZeltoRegText::RootName(root)) + (path.empty() ? "" : "\\" + path);
}

// A path with no level names the root itself.
bool IsRootPath(const std::string& path) {
    // True for an empty path or one of only backslashes, as "HKLM\" gives.
    return path.find_first_not_of('\\') == std::string::npos;
}

}  // namespace

int TZeltoRegTool::Fail(int Code, const std::string& Message) {
    std::cerr << "zelto-reg: " << Message << "\n";
    return Code;
}

// Maps an errno-style result of the store to an exit code and a message. A missing key or value
// gives code 1, a refused name gives a usage error, and everything else is a store failure. For
// EACCES the store reports whether it was opened read-only, and that case gets its own message.
int TZeltoRegTool::Failed(int Result, const std::string& What) {
    const std::string& file = registry.FileName();
    switch (Result) {
        case ENOENT:
            return Fail(REGTOOL_MISSING, "no such " + What);
        case EINVAL:
            return Fail(REGTOOL_USAGE, "invalid name: " + What);
        case EIO:
            return Fail(REGTOOL_STORE, file + " is not a settings store; it is left as it is");
        case EBUSY:
            return Fail(REGTOOL_STORE, file + " is locked by another program");
        case EACCES:
            if (registry.IsReadOnly())
                return Fail(REGTOOL_STORE, file +
                                               " can only be read (read-only file system or no write "
                                               "permission); nothing was changed");
            return Fail(REGTOOL_STORE, file + " cannot be opened for writing");
        default:
            return Fail(REGTOOL_STORE, file + ": " + std::strerror(Result));
    }
}

// Opens Key, or creates it when Create is set, then runs Body with it and returns Body's exit
// code. The handle closes the key after Body returns, and a failed open never reaches Body.
int TZeltoRegTool::WithKey(const std::string& Key, uint32_t Access, bool Create,
                           const std::function<int(TZeltoRegistryKey*)>& Body) {
    uint32_t root = 0;
    std::string path;
    TZeltoRegText::SplitKey(Key, &root, &path);
    TZeltoRegistryKey* raw = nullptr;
    const int result = Create ? registry.CreateKey(root, path.c_str(), Access, &raw)
                              : registry.OpenKey(root, path.c_str(), Access, &raw);
    if (result != 0)
        return Failed(result, "key: " + FullName(Key));
    KeyHandle key(raw, KeyCloser{&registry});
    return Body(key.get());
}

int TZeltoRegTool::Run(int argc, char** argv) {
    std::vector<std::string> args;
    std::string type;  // empty: the type the value has already, else sz
    bool typeGiven = false;
    bool options = true;
    // Options count only before --, and --help or -h ends the run at once. --type takes either =T
    // or the next argument, and the last one given wins. A --type with nothing after it, or any
    // other word starting with --, is refused. A word with a single - stays an argument, so "-"
    // for import and a negative dword such as "-5" get through.
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (options && (arg == "--help" || arg == "-h")) {
            std::cout << kUsage;
            return REGTOOL_OK;
        }
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.rfind("--type=", 0) == 0) {
            type = arg.substr(7);
            typeGiven = true;
        } else if (options && arg == "--type" && i + 1 < argc) {
            type = argv[++i];
            typeGiven = true;
        } else if (options && arg.rfind("--", 0) == 0) {
            return Fail(REGTOOL_USAGE, "unknown option " + arg + " (see zelto-reg --help)");
        } else {
            args.push_back(arg);
        }
    }
    // Checked after the loop because the command may come after the option.
    if (typeGiven && (args.empty() || args[0] != "set"))
        return Fail(REGTOOL_USAGE, "--type belongs to set (see zelto-reg --help)");
    return Dispatch(args, type);
}

int TZeltoRegTool::Dispatch(const std::vector<std::string>& Args, const std::string& Type) {
    const std::string command = Args.empty() ? "" : Args[0];
    // The number of arguments after the command; zero when there is no command at all.
    const size_t count = Args.size() - (Args.empty() ? 0 : 1);
    if (command == "list" && count <= 1)
        return List(count == 1 ? Args[1] : "");
    if (command == "get" && count == 2)
        return Get(Args[1], Args[2]);
    if (command == "set" && count == 3)
        return Set(Args[1], Args[2], Args[3], Type);
    if (command == "delete" && count == 1)
        return DeleteKey(Args[1]);
    if (command == "delete" && count == 2)
        return DeleteValue(Args[1], Args[2]);
    if (command == "export" && count <= 1)
        return Export(count == 1 ? Args[1] : "");
    if (command == "import" && count == 1)
        return Import(Args[1]);
    return Fail(REGTOOL_USAGE, (command.empty() ? "no command" : "wrong use of '" + command + "'") +
                                   " (see zelto-reg --help)");
}

// Prints the sub-keys, each with a trailing backslash, and then the values as name, type and shown
// value separated by tabs, with @ for the empty name.
int TZeltoRegTool::List(const std::string& Key) {
    uint32_t root = 0;
    std::string path;
    TZeltoRegText::SplitKey(Key, &root, &path);
    TZeltoRegistryKey* raw = nullptr;
    const int opened = registry.OpenKey(root, path.c_str(), ZREG_KEY_READ, &raw);
    // A root always exists, if only empty, before the store does.
    if (opened == ENOENT && IsRootPath(path))
        return REGTOOL_OK;
    if (opened != 0)
        return Failed(opened, "key: " + FullName(Key));
    KeyHandle key(raw, KeyCloser{&registry});
    std::vector<std::string> names;
    std::vector<TZeltoRegistryValue> values;
    // Both listings are read before anything is printed, so a failure of either one prints
    // nothing.
    int result = registry.EnumKeys(key.get(), &names);
    if (result == 0)
        result = registry.EnumValues(key.get(), &values);
    if (result != 0)
        return Failed(result, "key: " + FullName(Key));
    for (const std::string& name : names)
        std::cout << name << "\\\n";
    for (const TZeltoRegistryValue& value : values) {
        std::cout << (value.Name.empty() ? "@" : value.Name) << "\t" << TZeltoRegText::TypeName(value.Type)
                  << "\t" << TZeltoRegText::Show(value.Type, value.Data) << "\n";
    }
    return REGTOOL_OK;
}

int TZeltoRegTool::Get(const std::string& Key, const std::string& Name) {
    // The first call asks for the size with no buffer, and the second reads into a buffer of that
    // size. The second call reports how many bytes it wrote, and data is cut to that length.
    return WithKey(Key, ZREG_KEY_READ, false, [&](TZeltoRegistryKey* key) {
        uint32_t type = 0;
        uint32_t len = 0;
        int result = registry.QueryValue(key, Name.c_str(), &type, nullptr, &len);
        std::string data(len, '\0');
        if (result == 0)
            result = registry.QueryValue(key, Name.c_str(), &type, data.data(), &len);
        if (result != 0)
            return Failed(result, "value: " + Name + " in " + FullName(Key));
        data.resize(len);
        std::cout << TZeltoRegText::Show(type, data) << "\n";
        return REGTOOL_OK;
    });
}

// Gives the type word for set when --type is absent. type starts as ZREG_SZ, which is what remains
// when the key cannot be opened.
std::string TZeltoRegTool::ExistingType(const std::string& Key, const std::string& Name) {
    uint32_t root = 0;
    std::string path;
    TZeltoRegText::SplitKey(Key, &root, &path);
    TZeltoRegistryKey* raw = nullptr;
    uint32_t type = ZREG_SZ;
    // Nothing to find (or a store that cannot be read, which the write reports) means a text.
    if (registry.OpenKey(root, path.c_str(), ZREG_KEY_READ, &raw) == 0) {
        KeyHandle key(raw, KeyCloser{&registry});
        registry.QueryValue(key.get(), Name.c_str(), &type, nullptr, nullptr);
    }
    return TZeltoRegText::TypeWord(type);
}

int TZeltoRegTool::Set(const std::string& Key, const std::string& Name, const std::string& Value,
                       const std::string& GivenType) {
    // Changing a number without --type keeps it a number: "0" written as a text would read as 48.
    const std::string type = GivenType.empty() ? ExistingType(Key, Name) : GivenType;
    uint32_t regType = 0;
    std::string data;
    // The type and the value are checked before the store is opened, so a bad argument changes
    // nothing; the key is created when missing.
    if (type != "sz" && type != "dword" && type != "binary")
        return Fail(REGTOOL_USAGE, "unknown type " + type + " (sz, dword or binary)");
    if (!TZeltoRegText::ParseValue(type, Value, &regType, &data))
        return Fail(REGTOOL_USAGE, "not a " + type + " value: " + Value);
    return WithKey(Key, ZREG_KEY_ALL_ACCESS, true, [&](TZeltoRegistryKey* key) {
        const int result =
            registry.SetValue(key, Name.c_str(), regType, data.data(), static_cast<uint32_t>(data.size()));
        return result == 0 ? REGTOOL_OK : Failed(result, "value: " + Name);
    });
}

int TZeltoRegTool::DeleteKey(const std::string& Key) {
    uint32_t root = 0;
    std::string path;
    TZeltoRegText::SplitKey(Key, &root, &path);
    // The root is refused before anything is opened, so "delete HKLM" never reaches the store.
    if (IsRootPath(path))
        return Fail(REGTOOL_USAGE, "a root key cannot be deleted");
    return WithKey(Key, ZREG_KEY_ALL_ACCESS, false, [&](TZeltoRegistryKey* key) {
        const int result = registry.DeleteKey(key);
        return result == 0 ? REGTOOL_OK : Failed(result, "key: " + FullName(Key));
    });
}

int TZeltoRegTool::DeleteValue(const std::string& Key, const std::string& Name) {
    return WithKey(Key, ZREG_KEY_ALL_ACCESS, false, [&](TZeltoRegistryKey* key) {
        const int result = registry.DeleteValue(key, Name.c_str());
        return result == 0 ? REGTOOL_OK : Failed(result, "value: " + Name + " in " + FullName(Key));
    });
}

int TZeltoRegTool::Export(const std::string& Key) {
    // The header goes out first, even when the export then fails.
    std::cout << TZeltoRegText::kHeader << "\n\n";
    if (!Key.empty()) {
        uint32_t root = 0;
        std::string path;
        TZeltoRegText::SplitKey(Key, &root, &path);
        return ExportTree(root, path, true);
    }
    // Everything: nothing to show is no failure, even before the store exists.
    for (uint32_t root : {ZREG_HKEY_LOCAL_MACHINE, ZREG_HKEY_CURRENT_USER}) {
        // Always is false here, so an absent root gives REGTOOL_MISSING, which is passed over.
        // Only a store failure ends the export.
        const int code = ExportTree(root, "", false);
        if (code == REGTOOL_STORE)
            return code;
    }
    return REGTOOL_OK;
}

// Writes the key's section (a root's only when it holds values, unless Always) and then those of
// its sub-keys, in name order.
int TZeltoRegTool::ExportTree(uint32_t Root, const std::string& Path, bool Always) {
    const std::string name = std::string(TZeltoRegText::RootName(Root)) + (Path.empty() ? "" : "\\" + Path);
    TZeltoRegistryKey* raw = nullptr;
    int result = registry.OpenKey(Root, Path.c_str(), ZREG_KEY_READ, &raw);
    // Without Always an absent key is quietly skipped. A key that was named or found as a child is
    // reported through Failed, with exit 1 when it is absent.
    if (result == ENOENT && !Always)
        return REGTOOL_MISSING;
    if (result != 0)
        return Failed(result, "key: " + name);
    KeyHandle key(raw, KeyCloser{&registry});
    std::vector<std::string> names;
    std::vector<TZeltoRegistryValue> values;
    result = registry.EnumKeys(key.get(), &names);
    if (result == 0)
        result = registry.EnumValues(key.get(), &values);
    if (result != 0)
        return Failed(result, "key: " + name);
    // Sub-key sections are written even without values, so empty keys come back on import. Each
    // section ends with a blank line.
    if (Always || !Path.empty() || !values.empty()) {
        std::cout << TZeltoRegText::SectionLine(Root, Path) << "\n";
        for (const TZeltoRegistryValue& value : values)
            std::cout << TZeltoRegText::ValueLine(value) << "\n";
        std::cout << "\n";
    }
    // The first child that fails ends the walk, and the lines already written stay on standard
    // output.
    for (const std::string& child : names) {
        const int code = ExportTree(Root, Path.empty() ? child : Path + "\\" + child, true);
        if (code != REGTOOL_OK)
            return code;
    }
    return REGTOOL_OK;
}

int TZeltoRegTool::Import(const std::string& FileName) {
    std::ifstream file;
    // "-" reads standard input. A file is opened in binary mode so its bytes, returns included,
    // reach Parse unchanged.
    if (FileName != "-") {
        file.open(FileName, std::ios::binary);
        if (!file)
            return Fail(REGTOOL_USAGE, "cannot read " + FileName);
    }
    std::istream& in = FileName == "-" ? std::cin : file;
    std::string text;
    char block[65536];
    // read fails on the last partial block, but gcount still holds its size, so that block is
    // appended too. The loop ends when a read yields nothing.
    while (in.read(block, sizeof(block)) || in.gcount() > 0) {
        text.append(block, static_cast<size_t>(in.gcount()));
        // Checked after each 64 KiB block, so no more than one block beyond the limit is ever
        // held.
        if (static_cast<std::streamsize>(text.size()) > kMaxImport)
            return Fail(REGTOOL_USAGE, FileName + " is larger than an export can be");
    }
    std::vector<TZeltoRegSection> sections;
    std::string error;
    // The whole file is parsed before anything is written, so a syntax error leaves the store
    // untouched.
    if (!TZeltoRegText::Parse(text, &sections, &error))
        return Fail(REGTOOL_USAGE, FileName + ": " + error);
    return ImportSections(sections);
}

// All or nothing: one transaction for the whole file.
int TZeltoRegTool::ImportSections(const std::vector<TZeltoRegSection>& Sections) {
    // what names the item last attempted, for the message if it fails. Both loops stop at the
    // first nonzero result.
    int result = registry.Begin();
    std::string what = "store";
    for (size_t s = 0; s < Sections.size() && result == 0; s++) {
        const TZeltoRegSection& section = Sections[s];
        what = "key: " + TZeltoRegText::SectionLine(section.Root, section.Path);
        TZeltoRegistryKey* raw = nullptr;
        result = registry.CreateKey(section.Root, section.Path.c_str(), ZREG_KEY_ALL_ACCESS, &raw);
        // Declared inside the loop, so each key is closed before the next section and before
        // Commit. The handle of a failed CreateKey holds null and closes nothing.
        KeyHandle key(raw, KeyCloser{&registry});
        for (size_t v = 0; v < section.Values.size() && result == 0; v++) {
            const TZeltoRegistryValue& value = section.Values[v];
            what = "value: " + value.Name + " in " + TZeltoRegText::SectionLine(section.Root, section.Path);
            result = registry.SetValue(key.get(), value.Name.c_str(), value.Type, value.Data.data(),
                                       static_cast<uint32_t>(value.Data.size()));
        }
    }
    if (result == 0)
        result = registry.Commit();
    if (result == 0)
        return REGTOOL_OK;
    // Any failure rolls back the transaction, whether it comes from Begin, from a key or value, or
    // from Commit.
    registry.Rollback();
    return Failed(result, what);
}
