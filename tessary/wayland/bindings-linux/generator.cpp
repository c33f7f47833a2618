// Turns protocol.txt into the protocol tables and typed records:
//
//     wayland-bindings-generator <protocol.txt> <output directory>
//
// writes protocol.h (Interface_Id, the enumerations, the argument-kind table, one record per
// request and event with its OPCODE and ARGS, the largest record size) and protocol.cpp (the
// interface and message tables and the records' type descriptions). A host tool of the build:
// it reports a broken description with its line number and exits with status 1.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct Argument {
    std::string name;
    std::string kind;       // int uint fixed object new_id string array fd
    std::string qualifier;  // new_id: interface created; uint: interface.enum
};

struct Message {
    std::string name;
    bool is_event = false;
    int since = 1;  // the interface version that brought it
    std::vector<Argument> arguments;
};

struct Enumerator {
    std::string name;
    std::string value;
};

struct Enumeration {
    std::string interface_name;
    std::string name;
    bool bitfield = false;
    std::vector<Enumerator> enumerators;
};

struct Interface {
    std::string name;
    int version = 0;
    std::vector<Message> requests;
    std::vector<Message> events;
};

static const char* description_path;
static int line_number;

[[noreturn]] static void fail(const std::string& message) {
    fprintf(stderr, "%s:%d: %s\n", description_path, line_number, message.c_str());
    exit(1);
}

static std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) i += 1;
        size_t start = i;
        while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) i += 1;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

static bool is_identifier(const std::string& text) {
    if (text.empty() || isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// wl_surface + attach -> Wl_Surface_Attach: every word capitalised, joined by underscores.
static std::string capitalised(const std::string& snake) {
    std::string result = snake;
    bool word_start = true;
    for (char& c : result) {
        if (word_start) c = char(toupper(static_cast<unsigned char>(c)));
        word_start = c == '_';
    }
    return result;
}

static std::string upper(const std::string& text) {
    std::string result = text;
    for (char& c : result) c = char(toupper(static_cast<unsigned char>(c)));
    return result;
}

// Argument names that are C++ keywords get a trailing underscore (wl_shell_surface.set_class).
static std::string field_name(const std::string& name) {
    static const char* keywords[] = {"class", "default", "delete", "new", "operator", "private", "public",
                                     "register", "struct", "template", "this", "union", "virtual"};
    for (const char* keyword : keywords) {
        if (name == keyword) return name + "_";
    }
    return name;
}

static std::string record_name(const Interface& interface, const Message& message) {
    return capitalised(interface.name) + (message.is_event ? "_Event_" : "_Request_") + capitalised(message.name);
}

static std::string enum_type_name(const std::string& qualified) {
    size_t dot = qualified.find('.');
    return capitalised(qualified.substr(0, dot)) + "_" + capitalised(qualified.substr(dot + 1));
}

static const char* protocol_type(const std::string& kind) {
    if (kind == "int") return "INT";
    if (kind == "uint") return "UINT";
    if (kind == "fixed") return "FIXED";
    if (kind == "object") return "OBJECT";
    if (kind == "new_id") return "NEW_ID";
    if (kind == "string") return "STRING";
    if (kind == "array") return "ARRAY";
    if (kind == "fd") return "FILE_DESCRIPTOR";
    return nullptr;
}

static std::string field_type(const Argument& argument) {
    if (argument.kind == "int" || argument.kind == "fixed" || argument.kind == "fd") return "s32";
    if (argument.kind == "string") return "String";
    if (argument.kind == "array") return "View<u8>";
    if (argument.kind == "uint" && !argument.qualifier.empty()) return enum_type_name(argument.qualifier);
    return "u32";
}

static Argument parse_argument(const std::string& word) {
    size_t colon = word.find(':');
    if (colon == std::string::npos) fail("argument '" + word + "' is not name:kind");
    Argument argument;
    argument.name = word.substr(0, colon);
    std::string kind = word.substr(colon + 1);
    size_t open = kind.find('(');
    if (open != std::string::npos) {
        if (kind.back() != ')') fail("argument '" + word + "' has an unclosed qualifier");
        argument.qualifier = kind.substr(open + 1, kind.size() - open - 2);
        kind = kind.substr(0, open);
    }
    argument.kind = kind;
    if (!is_identifier(argument.name)) fail("argument name '" + argument.name + "' is not an identifier");
    if (!protocol_type(kind)) fail("argument '" + word + "' has an unknown kind");
    if (!argument.qualifier.empty() && kind != "new_id" && kind != "uint") {
        fail("only new_id and uint arguments take a qualifier: " + word);
    }
    return argument;
}

static std::vector<Interface> interfaces;
static std::vector<Enumeration> enumerations;

static void read_description(const char* path) {
    description_path = path;
    FILE* file = fopen(path, "r");
    if (!file) fail("cannot open the protocol description");
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, file)) {
        line_number += 1;
        std::string line = buffer;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::vector<std::string> words = split_words(line);
        if (words.empty()) continue;
        const std::string& keyword = words[0];
        if (keyword == "interface") {
            if (words.size() != 3 || !is_identifier(words[1])) fail("expected: interface <name> <version>");
            Interface interface;
            interface.name = words[1];
            interface.version = atoi(words[2].c_str());
            if (interface.version < 1) fail("interface version must be at least 1");
            for (const Interface& other : interfaces) {
                if (other.name == interface.name) fail("interface " + interface.name + " appears twice");
            }
            interfaces.push_back(interface);
        } else if (keyword == "request" || keyword == "event") {
            if (interfaces.empty()) fail("a message before the first interface");
            if (words.size() < 2 || !is_identifier(words[1])) fail("expected: " + keyword + " <name> <argument>...");
            Message message;
            message.name = words[1];
            message.is_event = keyword == "event";
            int descriptors = 0, new_ids = 0;
            size_t end = words.size();
            if (end > 2 && words[end - 1].rfind("since=", 0) == 0) {
                end -= 1;
                char* rest = nullptr;
                long since = strtol(words[end].c_str() + 6, &rest, 10);
                if (words[end].size() == 6 || *rest != 0 || since < 1) fail("expected since=<version>: " + words[end]);
                if (since > interfaces.back().version) {
                    fail(message.name + " is since version " + std::to_string(since) + ", above its interface's");
                }
                message.since = int(since);
            }
            for (size_t i = 2; i < end; i += 1) {
                Argument argument = parse_argument(words[i]);
                descriptors += argument.kind == "fd";
                new_ids += argument.kind == "new_id";
                for (const Argument& other : message.arguments) {
                    if (other.name == argument.name) fail("argument " + argument.name + " appears twice");
                }
                message.arguments.push_back(argument);
            }
            // The encoder passes one descriptor per message and the servers register one new object.
            if (descriptors > 1) fail("a message may carry at most one descriptor");
            if (new_ids > 1) fail("a message may create at most one object");
            Interface& interface = interfaces.back();
            std::vector<Message>& list = message.is_event ? interface.events : interface.requests;
            for (const Message& other : list) {
                if (other.name == message.name) fail(keyword + " " + message.name + " appears twice");
            }
            list.push_back(message);
        } else if (keyword == "enum") {
            if (words.size() < 3) fail("expected: enum <interface>.<name> [bitfield] <NAME>=<value>...");
            Enumeration enumeration;
            size_t dot = words[1].find('.');
            if (dot == std::string::npos) fail("enum name must be <interface>.<name>");
            enumeration.interface_name = words[1].substr(0, dot);
            enumeration.name = words[1].substr(dot + 1);
            size_t i = 2;
            if (words[2] == "bitfield") {
                enumeration.bitfield = true;
                i = 3;
            }
            for (; i < words.size(); i += 1) {
                size_t equals = words[i].find('=');
                if (equals == std::string::npos) fail("enumerator '" + words[i] + "' is not NAME=value");
                Enumerator enumerator{words[i].substr(0, equals), words[i].substr(equals + 1)};
                char* end = nullptr;
                strtoul(enumerator.value.c_str(), &end, 0);
                if (!is_identifier(enumerator.name) || enumerator.value.empty() || *end != 0) {
                    fail("enumerator '" + words[i] + "' is not NAME=value");
                }
                enumeration.enumerators.push_back(enumerator);
            }
            enumerations.push_back(enumeration);
        } else {
            fail("unknown keyword '" + keyword + "'");
        }
    }
    fclose(file);

    line_number = 0;
    for (const Enumeration& enumeration : enumerations) {
        bool known = false;
        for (const Interface& interface : interfaces) known = known || interface.name == enumeration.interface_name;
        if (!known) fail("enum " + enumeration.name + " belongs to an unknown interface");
    }
    for (const Interface& interface : interfaces) {
        for (const std::vector<Message>* list : {&interface.requests, &interface.events}) {
            for (const Message& message : *list) {
                for (const Argument& argument : message.arguments) {
                    if (argument.qualifier.empty()) continue;
                    bool known = false;
                    if (argument.kind == "new_id") {
                        for (const Interface& other : interfaces) known = known || other.name == argument.qualifier;
                    } else {
                        for (const Enumeration& e : enumerations) {
                            known = known || e.interface_name + "." + e.name == argument.qualifier;
                        }
                    }
                    if (!known) fail(interface.name + "." + message.name + " names unknown " + argument.qualifier);
                }
            }
        }
    }
}

static int interface_index(const std::string& name) {
    for (size_t i = 0; i < interfaces.size(); i += 1) {
        if (interfaces[i].name == name) return int(i);
    }
    return -1;
}

struct Output {
    std::string text;
    void line(const std::string& s = "") { text += s + "\n"; }
};

static void write_file(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "w");
    if (!file || fwrite(text.data(), 1, text.size(), file) != text.size() || fclose(file) != 0) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
}

// Messages in table order: interfaces in order, each one's requests, then its events.
struct Row {
    const Interface* interface;
    const Message* message;
    int opcode;
    int first_arg;
};

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <protocol.txt> <output directory>\n", argv[0]);
        return 1;
    }
    read_description(argv[1]);
    std::string directory = argv[2];

    std::vector<Row> rows;
    std::vector<int> first_request, first_event;
    int arg_count = 0;
    for (const Interface& interface : interfaces) {
        first_request.push_back(int(rows.size()));
        for (size_t i = 0; i < interface.requests.size(); i += 1) {
            rows.push_back({&interface, &interface.requests[i], int(i), arg_count});
            arg_count += int(interface.requests[i].arguments.size());
        }
        first_event.push_back(int(rows.size()));
        for (size_t i = 0; i < interface.events.size(); i += 1) {
            rows.push_back({&interface, &interface.events[i], int(i), arg_count});
            arg_count += int(interface.events[i].arguments.size());
        }
    }

    Output h;
    h.line("// Generated from tessary/wayland/bindings-linux/protocol.txt by generator.cpp; do not edit.");
    h.line("// The protocol tables and the typed records of every request and event.");
    h.line("#pragma once");
    h.line();
    h.line("#include \"tessary/wayland/wire.h\"");
    h.line();
    h.line("namespace tessary {");
    h.line();
    h.line("enum class Interface_Id : u32 {");
    for (size_t i = 0; i < interfaces.size(); i += 1) {
        h.line("    " + upper(interfaces[i].name) + " = " + std::to_string(i) + ",");
    }
    h.line("};");
    h.line();
    h.line("inline constexpr s64 WAYLAND_INTERFACE_COUNT = " + std::to_string(interfaces.size()) + ";");
    h.line("inline constexpr s64 WAYLAND_MESSAGE_COUNT = " + std::to_string(rows.size()) + ";");
    h.line("inline constexpr s64 WAYLAND_MESSAGE_ARG_COUNT = " + std::to_string(arg_count) + ";");
    h.line();
    for (const Enumeration& enumeration : enumerations) {
        std::string type = enum_type_name(enumeration.interface_name + "." + enumeration.name);
        h.line("enum class " + type + " : u32 {");
        for (const Enumerator& e : enumeration.enumerators) h.line("    " + e.name + " = " + e.value + ",");
        h.line("};");
        if (enumeration.bitfield) {
            h.line("inline constexpr " + type + " operator|(" + type + " a, " + type + " b) { return " + type +
                   "(u32(a) | u32(b)); }");
            h.line("inline constexpr " + type + " operator&(" + type + " a, " + type + " b) { return " + type +
                   "(u32(a) & u32(b)); }");
            h.line("inline constexpr bool has_flag(" + type + " set, " + type + " flag) { return (u32(set) & u32(flag)) != 0; }");
        }
        h.line();
    }

    h.line("// The argument kinds of every message, in message-table order without gaps.");
    h.line("inline constexpr ProtocolType wayland_message_args[" + std::to_string(arg_count > 0 ? arg_count : 1) +
           "] = {");
    for (const Row& row : rows) {
        if (row.message->arguments.empty()) continue;
        std::string kinds;
        for (const Argument& argument : row.message->arguments) {
            kinds += std::string(kinds.empty() ? "" : " ") + "ProtocolType::" + protocol_type(argument.kind) + ",";
        }
        h.line("    " + kinds + "  // " + row.interface->name + "." + row.message->name);
    }
    h.line("};");
    h.line();
    h.line("extern const Wayland_Interface wayland_interfaces[WAYLAND_INTERFACE_COUNT];");
    h.line("extern const Message_Info wayland_messages[WAYLAND_MESSAGE_COUNT];");
    h.line("extern const Message_Type wayland_message_types[WAYLAND_MESSAGE_COUNT];");
    h.line();
    h.line("// The enumerator's name (\"WL_SURFACE\"), or \"unknown\" for a value outside the enumeration.");
    h.line("String interface_id_name(Interface_Id id);");
    h.line();
    h.line("// The row of a record's message in wayland_messages; -1 for anything that is not a record.");
    h.line("template <typename T>");
    h.line("inline constexpr s32 message_index_of = -1;");
    h.line();

    for (size_t i = 0; i < rows.size(); i += 1) {
        const Row& row = rows[i];
        std::string name = record_name(*row.interface, *row.message);
        h.line("struct " + name + " {");
        h.line("    static constexpr u16 OPCODE = " + std::to_string(row.opcode) + ";");
        h.line("    static constexpr View<const ProtocolType> ARGS = {" +
               std::to_string(row.message->arguments.size()) + ", wayland_message_args + " +
               std::to_string(row.first_arg) + "};");
        for (const Argument& argument : row.message->arguments) {
            h.line("    " + field_type(argument) + " " + field_name(argument.name) + ";");
        }
        h.line("};");
        h.line("template <>");
        h.line("inline constexpr s32 message_index_of<" + name + "> = " + std::to_string(i) + ";");
        h.line();
    }

    h.line("// The decode buffer holds any one record, so it is as large as the largest of them.");
    h.line("inline constexpr s64 WAYLAND_LARGEST_RECORD_SIZE = [] {");
    h.line("    s64 sizes[] = {");
    for (const Row& row : rows) h.line("        sizeof(" + record_name(*row.interface, *row.message) + "),");
    h.line("    };");
    h.line("    s64 largest = 0;");
    h.line("    for (s64 size : sizes) largest = size > largest ? size : largest;");
    h.line("    return largest;");
    h.line("}();");
    h.line();
    h.line("}  // namespace tessary");

    Output c;
    c.line("// Generated from tessary/wayland/bindings-linux/protocol.txt by generator.cpp; do not edit.");
    c.line("#include \"tessary/wayland/bindings-linux/protocol.h\"");
    c.line();
    c.line("#include <cstddef>");
    c.line();
    c.line("namespace tessary {");
    c.line();
    c.line("// Where field k of each record lies; runs parallel to wayland_message_args.");
    c.line("static const u16 field_offsets[" + std::to_string(arg_count > 0 ? arg_count : 1) + "] = {");
    for (const Row& row : rows) {
        std::string name = record_name(*row.interface, *row.message);
        for (const Argument& argument : row.message->arguments) {
            c.line("    offsetof(" + name + ", " + field_name(argument.name) + "),");
        }
    }
    c.line("};");
    c.line();
    c.line("const Message_Type wayland_message_types[WAYLAND_MESSAGE_COUNT] = {");
    for (const Row& row : rows) {
        std::string name = record_name(*row.interface, *row.message);
        int created = -1;
        for (const Argument& argument : row.message->arguments) {
            if (argument.kind == "new_id" && !argument.qualifier.empty()) created = interface_index(argument.qualifier);
        }
        c.line("    {\"" + row.interface->name + "." + row.message->name + "\", \"" + name + "\", Interface_Id::" +
               upper(row.interface->name) + ", " + std::to_string(row.opcode) + ", " +
               (row.message->is_event ? "true" : "false") + ", sizeof(" + name + "), field_offsets + " +
               std::to_string(row.first_arg) + ", " + std::to_string(created) + ", " +
               std::to_string(row.message->since) + "},");
    }
    c.line("};");
    c.line();
    c.line("const Message_Info wayland_messages[WAYLAND_MESSAGE_COUNT] = {");
    for (size_t i = 0; i < rows.size(); i += 1) {
        c.line("    {&wayland_message_types[" + std::to_string(i) + "], " + std::to_string(rows[i].first_arg) + ", " +
               std::to_string(rows[i].message->arguments.size()) + "},");
    }
    c.line("};");
    c.line();
    c.line("const Wayland_Interface wayland_interfaces[WAYLAND_INTERFACE_COUNT] = {");
    for (size_t i = 0; i < interfaces.size(); i += 1) {
        const Interface& interface = interfaces[i];
        c.line("    {\"" + interface.name + "\", " + std::to_string(interface.version) + ", " +
               std::to_string(first_request[i]) + ", " + std::to_string(interface.requests.size()) + ", " +
               std::to_string(first_event[i]) + ", " + std::to_string(interface.events.size()) + "},");
    }
    c.line("};");
    c.line();
    c.line("String interface_id_name(Interface_Id id) {");
    c.line("    static const String names[WAYLAND_INTERFACE_COUNT] = {");
    for (const Interface& interface : interfaces) c.line("        \"" + upper(interface.name) + "\",");
    c.line("    };");
    c.line("    return u32(id) < u32(WAYLAND_INTERFACE_COUNT) ? names[u32(id)] : String(\"unknown\");");
    c.line("}");
    c.line();
    c.line("}  // namespace tessary");

    write_file(directory + "/protocol.h", h.text);
    write_file(directory + "/protocol.cpp", c.text);
    return 0;
}
