#include "effects/scene/Shader.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/script/core/LuaLoader.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/scene/World.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

namespace {

// Whether a path taken under a folder reaches above it: a ".." step more
// than the steps down before it. Empty and "." steps stay where they are.
bool ClimbsOutOfItsFolder(const std::string& path) {
    int depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view step(path.data() + start, end - start);
        if (step == "..") {
            if (--depth < 0) return true;
        } else if (!step.empty() && step != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

// Bounds of one description run: a description only builds a table of texts.
constexpr size_t kDescriptionMemoryLimit = 64u << 20;
constexpr int kHookInterval = 10000;
constexpr int kDescriptionInstructionLimit = 200000000 / kHookInterval;

struct DescriptionBudget {
    size_t used = 0;
    int hooks = 0;
};

void* boundedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* budget = static_cast<DescriptionBudget*>(ud);
    const size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        budget->used -= old;
        std::free(ptr);
        return nullptr;
    }
    if (nsize > old && budget->used - old + nsize > kDescriptionMemoryLimit) return nullptr;
    void* p = std::realloc(ptr, nsize);
    if (p) budget->used = budget->used - old + nsize;
    return p;
}

void countHook(lua_State* L, lua_Debug*) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    auto* budget = static_cast<DescriptionBudget*>(ud);
    if (++budget->hooks > kDescriptionInstructionLimit) luaL_error(L, "shader description runs too long");
}

const struct {
    const char* word;
    lua_Integer value;
} kValueWords[] = {
    {"Off", 0},
    {"On", 1},
    {"Back", 1029},
    {"Front", 1028},
    {"Less", 513},
    {"Equal", 514},
    {"LEqual", 515},
    {"Greater", 516},
    {"NotEqual", 517},
    {"GEqual", 518},
    {"Always", 519},
    {"Zero", 0},
    {"One", 1},
    {"SrcColor", 768},
    {"OneMinusSrcColor", 769},
    {"SrcAlpha", 770},
    {"OneMinusSrcAlpha", 771},
    {"DstAlpha", 772},
    {"OneMinusDstAlpha", 773},
    {"DstColor", 774},
    {"OneMinusDstColor", 775},
    {"RGBA", 1},
    {"RGB", 2},
    {"Alpha", 3},
    {"Background", 1000},
    {"Geometry", 2000},
    {"AlphaTest", 2450},
    {"Transparent", 3000},
    {"Overlay", 4000},
};

// Read as Lua reads a table, metamethods included: a pass may take its
// texts and states from a shared table. Whatever a metamethod runs stays
// inside the description's protected, bounded run.
void field(lua_State* L, const char* key) { lua_getfield(L, -1, key); }

void readText(lua_State* L, const char* key, std::string& out) {
    field(L, key);
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        size_t length = 0;
        const char* s = lua_tolstring(L, -1, &length);
        out.assign(s, length);
    }
    lua_pop(L, 1);
}

void readState(lua_State* L, const char* key, int32_t& out) {
    field(L, key);
    if (lua_isinteger(L, -1)) out = int32_t(lua_tointeger(L, -1));
    lua_pop(L, 1);
}

void appendPath(lua_State* L, const std::string& entry) {
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "path");
    std::string path = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    path += ";" + entry;
    lua_pushstring(L, path.c_str());
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
}

struct DescriptionRun {
    std::string path;
    std::string resourceDir;
    std::vector<Shader::Pass> passes;
    int32_t queue = 0;
};

// Everything that touches the Lua state runs here, under lua_pcall: errors,
// memory exhaustion and the running-time bound all come back as a status.
int runDescription(lua_State* L) {
    auto* run = static_cast<DescriptionRun*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    LuaCpp::OpenSandboxedLibs(L);
    for (const auto& w : kValueWords) {
        lua_pushinteger(L, w.value);
        lua_setglobal(L, w.word);
    }
    std::string parent;
    GetParentPath(run->path, parent);
    appendPath(L, run->resourceDir + "/shader/?.lua");
    appendPath(L, run->resourceDir + "/shader/?.sflua");
    appendPath(L, parent + "?.lua");
    appendPath(L, parent + "?.sflua");
    LuaCpp::AddScriptRoot(L, run->resourceDir + "/shader");
    LuaCpp::AddScriptRoot(L, parent);
    lua_sethook(L, countHook, LUA_MASKCOUNT, kHookInterval);

    if (LuaCpp::luaL_loadfilex(L, run->path.c_str(), nullptr) != LUA_OK) {
        if (lua_gettop(L) == 0 || !lua_isstring(L, -1)) lua_pushfstring(L, "cannot load %s", run->path.c_str());
        return lua_error(L);
    }
    lua_call(L, 0, LUA_MULTRET);
    if (lua_gettop(L) == 0 || !lua_istable(L, -1)) return 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        if (lua_istable(L, -1)) {
            Shader::Pass pass;
            readText(L, "vs", pass.vs);
            readText(L, "fs", pass.fs);
            field(L, "rs");
            if (lua_istable(L, -1)) {
                readState(L, "Cull", pass.Cull);
                readState(L, "ZTest", pass.ZTest);
                readState(L, "ZWrite", pass.ZWrite);
                readState(L, "Blend", pass.Blend);
                readState(L, "SrcBlendMode", pass.SrcBlendMode);
                readState(L, "DstBlendMode", pass.DstBlendMode);
                readState(L, "Mask", pass.Mask);
                readState(L, "Queue", pass.Queue);
            }
            lua_pop(L, 1);
            if (pass.Queue > run->queue) run->queue = pass.Queue;
            run->passes.push_back(std::move(pass));
        }
        lua_pop(L, 1);
    }
    return 0;
}

}  // namespace

std::string Shader::CacheKey(const std::string& name, const std::vector<std::string>& sortedKeywords) {
    if (sortedKeywords.empty()) return name;
    std::string key = name + "[";
    for (size_t i = 0; i < sortedKeywords.size(); ++i) {
        if (i) key += ",";
        key += sortedKeywords[i];
    }
    return key + "]";
}

Shader* Shader::Find(const char* name, std::vector<std::string> keywords) {
    World* world = World::Current();
    if (!world || !name) return nullptr;
    // Names come from packages and documents: they stay inside the shader folder.
    if (ClimbsOutOfItsFolder(name)) {
        _LogError("SaffraFilter", "shader name outside the shader folder: %s", name);
        return nullptr;
    }
    std::sort(keywords.begin(), keywords.end());
    const std::string key = CacheKey(name, keywords);
    auto& cache = world->shaderCache();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    const std::string base = world->resourceDir() + "/shader/" + name;
    std::string path = base + ".shader.lua";
    if (!FileIsExist(path.c_str())) {
        path = base + ".shader.sflua";
        if (!FileIsExist(path.c_str())) {
            _LogError("SaffraFilter", "shader lua and sflua file not exist: %s\n", path.c_str());
            return nullptr;
        }
    }
    auto shader = std::make_shared<Shader>(name, world->context());
    shader->load(path);
    shader->compile(keywords);
    Shader* result = shader.get();
    cache.emplace(key, std::move(shader));
    return result;
}

Shader::Shader(const char* name, Context* context) : context_(context) { setName(name); }

Shader::~Shader() {
    for (Pass& p : passes_)
        if (p.program) {
            if (context_)
                context_->destroyCustomShaderPass(p.program);
            else
                delete p.program;
        }
}

Program* Shader::getProgram(int index) const {
    if (index < 0 || index >= int(passes_.size())) return nullptr;
    return passes_[size_t(index)].program;
}

void Shader::load(const std::string& path) {
    DescriptionBudget budget;
    lua_State* L = lua_newstate(boundedAlloc, &budget);
    if (!L) return;
    DescriptionRun run;
    run.path = path;
    run.resourceDir = World::Current() ? World::Current()->resourceDir() : std::string();
    lua_pushcfunction(L, runDescription);
    lua_pushlightuserdata(L, &run);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        _LogError("SaffraFilter", "lua error: %s\n", message ? message : "(no message)");
        // A description that failed draws nothing, whatever it returned before.
        run.passes.clear();
        run.queue = 0;
    }
    lua_close(L);
    for (Pass& p : run.passes) {
        if (p.Queue > queue_) queue_ = p.Queue;
        passes_.push_back(std::move(p));
    }
}

std::string Shader::InsertDefines(const std::string& source, const std::string& defines) {
    if (source.find("#version") == std::string::npos) return defines + source;
    const size_t lf = source.find('\n');
    if (lf == std::string::npos) return defines + source;
    return source.substr(0, lf + 1) + defines + source.substr(lf + 1);
}

void Shader::compile(const std::vector<std::string>& sortedKeywords) {
    std::string defines;
    bool alphaBlend = false, additive = false, cullOff = false, zAlways = false;
    for (const std::string& k : sortedKeywords) {
        defines += "#define " + k + " 1\n";
        alphaBlend |= k == "_ALPHABLEND_ON";
        additive |= k == "_ALPHABLEND_ADD_ON";
        cullOff |= k == "_CULLOFF_ON";
        zAlways |= k == "_ZTESTALWAYS_ON";
    }
    for (Pass& p : passes_) {
        if (context_) {
            const std::string vs = InsertDefines(p.vs, defines);
            const std::string fs = InsertDefines(p.fs, defines);
            p.program = context_->createCustomShaderPass(vs.c_str(), fs.c_str());
        }
        if (p.Queue < queue_) queue_ = p.Queue;
        if (alphaBlend) {
            p.ZWrite = 0;
            p.Blend = 1;
            if (p.Queue <= 2999) p.Queue = 3000;
            if (queue_ <= 2999) queue_ = 3000;
            p.SrcBlendMode = GL_SRC_ALPHA;
            p.DstBlendMode = additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA;
        }
        if (cullOff) p.Cull = 0;
        if (zAlways) p.ZTest = GL_ALWAYS;
    }
    keywords_ = sortedKeywords;
}

void Shader::applyRenderStates(int passIndex) {
    if (passIndex < 0 || passIndex >= int(passes_.size())) return;
    const Pass& p = passes_[size_t(passIndex)];
    if (p.Cull) {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(GLenum(p.Cull));
    } else {
        glDisable(GL_CULL_FACE);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GLenum(p.ZTest));
    glDepthMask(GLboolean(p.ZWrite & 0xff));
    if (p.Blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GLenum(p.SrcBlendMode), GLenum(p.DstBlendMode));
    } else {
        glDisable(GL_BLEND);
    }
    switch (p.Mask) {
        case 0:
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            break;
        case 1:
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            break;
        case 2:
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
            break;
        case 3:
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
            break;
        default:
            break;
    }
}

}  // namespace SaffraFilter
