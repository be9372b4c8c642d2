// Splits callgrind profiles of pass_runner into the instructions of the program's own code per loop
// pass, by part of the pass: input_poll, form_draw (without its text calls), text_draw/text_width, the
// rest of app_pass, and the whole pass.
//
//     callgrind_split SHORT.out SHORT_PASSES LONG.out LONG_PASSES [TOP [SHORT.names LONG.names]]
//
// The two profiles come from runs of different lengths; every figure is (long - short) / (difference
// in passes), which cancels start-up, the first passes and exit. Profiles must be written with
// --compress-strings=no --compress-pos=no --separate-callers=N (N >= 1), so that a function's calls
// from app_pass and from form_draw are told apart.
//
// "Own code" is everything app_pass runs except what lies inside the libraries it calls: a call from
// the program (or from the C runtime on its behalf: vsnprintf, memcpy) into libGL, Mesa, SDL, X or
// the dynamic linker counts as external with all that it runs; SDL_* and gl* functions and PLT stubs
// count as external wherever they are defined (pass_runner defines its clock there). The cost inside an
// external call is the inclusive cost callgrind records on the call arc; where a function is merged over
// several callers, its external share is split in proportion to each caller's inclusive cost.
//
// TOP (default 12): how many of the own functions with the largest self cost per pass to list.
//
// The library calls of the pass are listed by entry point with their inclusive cost and calls per
// pass: the external calls above, and the own code's calls into the C and C++ runtime (malloc,
// operator new, memcpy, vsnprintf), whose cost stays the own code's. The C library's variants for
// one CPU or another (__memcpy_avx_unaligned_erms) are listed under the name the program called
// (memcpy). GL entry points that the profile knows only by address are named from the NAMES files,
// one per profile, of "ADDRESS NAME" lines (pass_runner writes them).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Arc {
    double cost = 0; // inclusive cost of the calls
    double calls = 0;
};

struct Context {
    std::string object;
    double self = 0;
    double inclusive = 0;
    std::map<std::string, Arc> callees;
    std::map<std::string, double> callers; // caller context -> inclusive cost of its calls here
};

struct Profile {
    double summary = 0; // every instruction of the process
    std::map<std::string, Context> contexts;
    std::map<std::string, double> ext_memo;
    std::map<std::string, double> share_memo;
    std::set<std::string> busy;
};

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::string base_name(const std::string& context) {
    return context.substr(0, context.find('\''));
}

// The caller right above this context in its name ("f'caller'caller's caller"), or "".
std::string first_caller(const std::string& context) {
    const std::size_t a = context.find('\'');
    if (a == std::string::npos) {
        return {};
    }
    const std::size_t b = context.find('\'', a + 1);
    return context.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

bool runtime_object(const std::string& object) {
    for (const char* lib : {"/libc.so", "/libstdc++.so", "/libm.so", "/libgcc_s.so"}) {
        if (object.find(lib) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool program_object(const std::string& object) {
    return object.find("/pass_runner") != std::string::npos;
}

bool external(const Profile& p, const std::string& context) {
    const std::string base = base_name(context);
    if (starts_with(base, "SDL_") || starts_with(base, "0x") ||
        (base.size() > 2 && starts_with(base, "gl") && base[2] >= 'A' && base[2] <= 'Z')) {
        return true;
    }
    const auto it = p.contexts.find(context);
    const std::string object = it != p.contexts.end() ? it->second.object : std::string();
    return !(program_object(object) || runtime_object(object));
}

Profile load(const char* path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "callgrind_split: cannot read %s\n", path);
        std::exit(1);
    }
    Profile p;
    std::string line, object, fn, callee_object, callee;
    bool pending_call = false;
    bool have_callee_object = false;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        const char c = line[0];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '*') {
            const std::size_t space = line.find_last_of(' ');
            const double cost = space == std::string::npos ? 0 : std::strtod(line.c_str() + space + 1, nullptr);
            Context& ctx = p.contexts[fn];
            ctx.inclusive += cost;
            if (pending_call) {
                ctx.callees[callee].cost += cost;
                p.contexts[callee].callers[fn] += cost;
                pending_call = false;
            } else {
                ctx.self += cost;
            }
        } else if (starts_with(line, "summary:")) {
            p.summary = std::strtod(line.c_str() + 8, nullptr);
        } else if (starts_with(line, "ob=")) {
            object = line.substr(3);
        } else if (starts_with(line, "fn=")) {
            fn = line.substr(3);
            p.contexts[fn].object = object;
        } else if (starts_with(line, "cob=")) {
            callee_object = line.substr(4);
            have_callee_object = true;
        } else if (starts_with(line, "cfn=")) {
            callee = line.substr(4);
            Context& target = p.contexts[callee];
            if (target.object.empty()) {
                target.object = have_callee_object ? callee_object : object;
            }
            have_callee_object = false;
        } else if (starts_with(line, "calls=")) {
            p.contexts[fn].callees[callee].calls += std::strtod(line.c_str() + 6, nullptr);
            pending_call = true;
        }
    }
    return p;
}

// Instructions inside external calls made from this context (and from the own code below it).
double external_cost(Profile& p, const std::string& context) {
    if (const auto it = p.ext_memo.find(context); it != p.ext_memo.end()) {
        return it->second;
    }
    if (!p.busy.insert(context).second) {
        return 0; // recursion: its share is already being counted further up
    }
    double total = 0;
    for (const auto& [callee, arc] : p.contexts[context].callees) {
        if (external(p, callee)) {
            total += arc.cost;
        } else {
            const double inclusive = p.contexts[callee].inclusive;
            if (inclusive > 0) {
                total += arc.cost * external_cost(p, callee) / inclusive;
            }
        }
    }
    p.busy.erase(context);
    p.ext_memo[context] = total;
    return total;
}

double own_cost(Profile& p, const std::string& context) {
    return p.contexts[context].inclusive - external_cost(p, context);
}

// The part of a context's runs that app_pass made through own code only, 0 to 1.
double pass_share(Profile& p, const std::string& context) {
    if (base_name(context) == "app_pass()") {
        return 1;
    }
    if (const auto it = p.share_memo.find(context); it != p.share_memo.end()) {
        return it->second;
    }
    if (external(p, context) || !p.busy.insert(context).second) {
        return 0;
    }
    const Context& ctx = p.contexts[context];
    double share = 0;
    if (ctx.inclusive > 0) {
        for (const auto& [caller, cost] : ctx.callers) {
            if (!external(p, caller)) {
                share += cost / ctx.inclusive * pass_share(p, caller);
            }
        }
    }
    p.busy.erase(context);
    share = std::min(share, 1.0);
    p.share_memo[context] = share;
    return share;
}

// An entry point as the program called it: the C library's CPU variants under their common name.
std::string entry_point(const std::string& name) {
    if (starts_with(name, "__")) {
        for (const char* variant : {"_sse", "_avx", "_evex", "_erms"}) {
            if (const std::size_t at = name.find(variant, 2); at != std::string::npos) {
                return name.substr(2, at - 2);
            }
        }
    }
    return name;
}

using Names = std::map<std::string, std::string>;

Names load_names(const char* path) {
    Names names;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "callgrind_split: cannot read %s\n", path);
        std::exit(1);
    }
    std::string address, name;
    while (in >> address >> name) {
        names.emplace(address, name);
    }
    return names;
}

struct Split {
    double poll = 0, form = 0, text = 0, text_in_pass = 0, rest = 0, total = 0;
    double quads = 0;         // texture_draw calls: one quad each
    double text_calls = 0;    // text_draw and text_width calls
    double format = 0;        // inside vsnprintf: formatting the texts
    double figure_format = 0; // the part of `format` spent on the frame-rate figure (called from app_pass)
    double all = 0;           // the whole process, libraries included
    std::map<std::string, double> self_by_function;
    std::map<std::string, Arc> external_calls; // by callee: what the pass's own code asked of the libraries
};

Split split(Profile& p, const Names& names) {
    Split s;
    s.all = p.summary;
    for (auto& [name, ctx] : p.contexts) {
        const std::string base = base_name(name);
        if (base == "app_pass()") {
            s.total += own_cost(p, name);
        } else if (base == "input_poll()") {
            s.poll += own_cost(p, name);
        } else if (base == "form_draw()") {
            s.form += own_cost(p, name);
        } else if (starts_with(base, "text_draw(") || starts_with(base, "text_width(")) {
            const double own = own_cost(p, name);
            s.text += own;
            if (first_caller(name) == "app_pass()") {
                s.text_in_pass += own;
            }
        }
        if (base == "vsnprintf") {
            s.format += own_cost(p, name);
            if (first_caller(name.substr(name.find('\'') + 1)) == "app_pass()") {
                s.figure_format += own_cost(p, name);
            }
        }
        for (const auto& [callee, arc] : ctx.callees) {
            const std::string callee_base = base_name(callee);
            if (external(p, name)) {
                continue;
            }
            const auto callee_context = p.contexts.find(callee);
            const bool runtime_call = program_object(ctx.object) && callee_context != p.contexts.end() &&
                                      runtime_object(callee_context->second.object);
            if (external(p, callee) || runtime_call) {
                const double share = pass_share(p, name);
                const auto named = names.find(callee_base);
                Arc& total = s.external_calls[entry_point(named != names.end() ? named->second : callee_base)];
                total.cost += arc.cost * share;
                total.calls += arc.calls * share;
            }
            if (starts_with(callee_base, "texture_draw(")) {
                s.quads += arc.calls;
            } else if (starts_with(callee_base, "text_draw(") || starts_with(callee_base, "text_width(")) {
                s.text_calls += arc.calls;
            }
        }
        if (!external(p, name) && ctx.self > 0) {
            s.self_by_function[base] += ctx.self * pass_share(p, name);
        }
    }
    // form_draw's own cost holds the text it draws; that is counted with the text.
    s.form -= s.text - s.text_in_pass;
    s.rest = s.total - s.poll - s.form - s.text;
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc == 7 || argc > 8) {
        std::fputs("usage: callgrind_split SHORT.out SHORT_PASSES LONG.out LONG_PASSES [TOP [SHORT.names LONG.names]]\n",
                   stderr);
        return 1;
    }
    const double passes = std::atof(argv[4]) - std::atof(argv[2]);
    const int top = argc > 5 ? std::atoi(argv[5]) : 12;
    if (passes <= 0) {
        std::fputs("callgrind_split: the second run must be the longer one\n", stderr);
        return 1;
    }
    Profile short_profile = load(argv[1]);
    Profile long_profile = load(argv[3]);
    const Names short_names = argc == 8 ? load_names(argv[6]) : Names{};
    const Names long_names = argc == 8 ? load_names(argv[7]) : Names{};
    const Split a = split(short_profile, short_names);
    const Split b = split(long_profile, long_names);
    auto per = [passes](double x, double y) { return (y - x) / passes; };
    std::printf("total %.0f poll %.0f form %.0f text %.0f rest %.0f quads %.1f text_calls %.1f format %.0f all %.0f "
                "figure_format %.0f\n",
                per(a.total, b.total), per(a.poll, b.poll), per(a.form, b.form), per(a.text, b.text),
                per(a.rest, b.rest), per(a.quads, b.quads), per(a.text_calls, b.text_calls), per(a.format, b.format),
                per(a.all, b.all), per(a.figure_format, b.figure_format));
    std::vector<std::pair<double, std::string>> functions;
    for (const auto& [name, cost] : b.self_by_function) {
        const auto it = a.self_by_function.find(name);
        functions.emplace_back(per(it != a.self_by_function.end() ? it->second : 0, cost), name);
    }
    std::sort(functions.rbegin(), functions.rend());
    double listed = 0;
    for (const auto& [cost, name] : functions) {
        listed += cost;
    }
    std::printf("own self cost per pass, all functions: %.0f\n", listed);
    for (int i = 0;
         i < top && i < static_cast<int>(functions.size()) && functions[static_cast<std::size_t>(i)].first >= 0.5;
         ++i) {
        std::printf("  %9.0f  %s\n", functions[static_cast<std::size_t>(i)].first,
                    functions[static_cast<std::size_t>(i)].second.c_str());
    }
    std::printf("library calls of the pass per pass (inclusive cost, calls):\n");
    std::map<std::string, std::pair<Arc, Arc>> calls; // entry point -> short, long
    for (const auto& [name, arc] : a.external_calls) {
        calls[name].first = arc;
    }
    for (const auto& [name, arc] : b.external_calls) {
        calls[name].second = arc;
    }
    // Every entry point the passes call, however cheap (a glGetError costs a few instructions).
    for (const auto& [name, arcs] : calls) {
        const double n = per(arcs.first.calls, arcs.second.calls);
        if (n >= 0.05 || n <= -0.05) {
            std::printf("  %9.0f  %7.1f  %s\n", per(arcs.first.cost, arcs.second.cost), n, name.c_str());
        }
    }
    return 0;
}
