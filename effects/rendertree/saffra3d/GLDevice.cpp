#include "effects/rendertree/saffra3d/GLDevice.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"

namespace Saffra3D {

// ---- GLBuffer ----

struct GLBuffer::Private {
    GLBuffer* owner = nullptr;
    GLenum target = GL_ARRAY_BUFFER;
    GLuint name = 0;
    uint32_t size = 0;
};

GLBuffer::GLBuffer() : d_(std::make_unique<Private>()) { d_->owner = this; }

GLBuffer::~GLBuffer() {
    if (d_->name) glDeleteBuffers(1, &d_->name);
}

bool GLBuffer::create(uint32_t size, const void* data, GLenum target) {
    if (d_->name) return false;
    d_->target = target;
    d_->size = size;
    glGenBuffers(1, &d_->name);
    glBindBuffer(target, d_->name);
    glBufferData(target, size, data, GL_DYNAMIC_DRAW);
    glBindBuffer(target, 0);
    return true;
}

bool GLBuffer::update(uint32_t offset, uint32_t size, const void* data) {
    if (!d_->name || uint64_t(offset) + size > d_->size) return false;
    glBindBuffer(d_->target, d_->name);
    if (offset == 0 && size == d_->size)
        glBufferData(d_->target, size, data, GL_DYNAMIC_DRAW);
    else
        glBufferSubData(d_->target, offset, size, data);
    return true;
}

GLuint GLBuffer::bufferID() const { return d_->name; }
uint32_t GLBuffer::size() const { return d_->size; }

// ---- GLTexure ----

struct GLTexure::Private {
    GLTexure* owner = nullptr;
    GLenum target = GL_TEXTURE_2D;
    GLuint name = 0;
    bool exists = false;
    int width = 0, height = 0;
    GLenum format = GL_RGBA;
    uint32_t sampler = 0;
    bool mipmap = false;
};

GLTexure::GLTexure(GLenum target) : d_(std::make_unique<Private>()) {
    d_->owner = this;
    d_->target = target;
}

GLTexure::~GLTexure() { tearDown(); }

namespace {

// Rows are packed: luminance rows of odd widths must not be read as if
// padded to four bytes.
struct PackedUpload {
    PackedUpload() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~PackedUpload() { glPixelStorei(GL_UNPACK_ALIGNMENT, saved); }
    GLint saved = 4;
};

}  // namespace

void GLTexure::create(int width, int height, GLenum format, GLenum filter, GLenum wrap, bool mipmap,
                      const void* pixels) {
    tearDown();
    glGenTextures(1, &d_->name);
    d_->exists = true;
    glBindTexture(d_->target, d_->name);
    GLenum minFilter = filter;
    if (mipmap) minFilter = filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    glTexParameteri(d_->target, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glTexParameteri(d_->target, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glTexParameteri(d_->target, GL_TEXTURE_WRAP_S, GLint(wrap));
    glTexParameteri(d_->target, GL_TEXTURE_WRAP_T, GLint(wrap));
    {
        PackedUpload packed;
        glTexImage2D(d_->target, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    }
    d_->width = width;
    d_->height = height;
    d_->format = format;
    d_->mipmap = mipmap;
    SaffraFilter::_LogError("SaffraFilter", "create texture error code :%d", int(glGetError()));
}

void GLTexure::update(int x, int y, int width, int height, GLenum format, const void* pixels) {
    // A range past the texture is refused by the GL, whose error the line
    // below reports.
    if (!d_->exists || !pixels) return;
    glBindTexture(d_->target, d_->name);
    {
        PackedUpload packed;
        glTexSubImage2D(d_->target, 0, x, y, width, height, format, GL_UNSIGNED_BYTE, pixels);
    }
    SaffraFilter::_LogError("SaffraFilter", "update texture :%d", int(glGetError()));
}

void GLTexure::setSamplerState(uint32_t state, bool mipmap) {
    d_->sampler = state;
    d_->mipmap = mipmap;
    if (!d_->exists) return;
    const uint32_t filter = state & 3;
    const GLenum mag = filter == 2 ? GL_NEAREST : GL_LINEAR;
    GLenum min = mag;
    if (mipmap)
        min = filter == 0   ? GL_LINEAR_MIPMAP_NEAREST
              : filter == 1 ? GL_LINEAR_MIPMAP_LINEAR
                            : GL_NEAREST_MIPMAP_NEAREST;
    auto wrapOf = [](uint32_t bits) { return bits == 1 ? GL_REPEAT : GL_CLAMP_TO_EDGE; };
    glBindTexture(d_->target, d_->name);
    glTexParameteri(d_->target, GL_TEXTURE_MIN_FILTER, GLint(min));
    glTexParameteri(d_->target, GL_TEXTURE_MAG_FILTER, GLint(mag));
    glTexParameteri(d_->target, GL_TEXTURE_WRAP_S, GLint(wrapOf((state >> 6) & 3)));
    glTexParameteri(d_->target, GL_TEXTURE_WRAP_T, GLint(wrapOf((state >> 8) & 3)));
}

uint32_t GLTexure::samplerState() const { return d_->sampler; }

GLuint GLTexure::bindFBO(GLuint framebuffer) {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindTexture(d_->target, d_->name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, d_->target, d_->name, 0);
    return GLuint(previous);
}

void GLTexure::tearDown() {
    if (d_->exists) glDeleteTextures(1, &d_->name);
    d_->exists = false;
    d_->name = 0;
}

GLenum GLTexure::target() const { return d_->target; }
GLuint GLTexure::textureID() const { return d_->name; }
int GLTexure::width() const { return d_->width; }
int GLTexure::height() const { return d_->height; }

// ---- GLProgram ----

struct GLProgram::Private {
    GLProgram* owner = nullptr;
    std::map<std::string, ShaderConstData> constants;
    std::map<std::string, VertexAttribData> attributes;
    GLuint name = 0;
    bool dirty = true;

    ShaderConstData* constant(const std::string& key) {
        auto it = constants.find(key);
        if (it != constants.end()) return &it->second;
        const GLint location = name ? glGetUniformLocation(name, key.c_str()) : -1;
        if (location == -1) {
            std::printf("Could not get const location for %s\n", key.c_str());
            return nullptr;
        }
        ShaderConstData data;
        data.location = location;
        return &constants.emplace(key, data).first->second;
    }
    VertexAttribData* attribute(const std::string& key) {
        auto it = attributes.find(key);
        if (it != attributes.end()) return &it->second;
        const GLint location = name ? glGetAttribLocation(name, key.c_str()) : -1;
        if (location == -1) {
            std::printf("Could not get attrib location for %s\n", key.c_str());
            return nullptr;
        }
        VertexAttribData data;
        data.location = location;
        return &attributes.emplace(key, data).first->second;
    }
    template <typename T>
    void store(const std::string& key, eShaderConstType type, const T* values, int count) {
        ShaderConstData* c = constant(key);
        if (!c) return;
        c->type = type;
        std::memcpy(&c->value, values, sizeof(T) * size_t(count));
        dirty = true;
    }
};

namespace {

bool compileShader(GLuint& shader, GLenum kind, const std::string& source) {
    shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        std::vector<char> log(size_t(length) + 1, 0);
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        std::printf("Shader compile log:\n%s", log.data());
    }
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        shader = 0;
    }
    return ok != 0;
}

}  // namespace

GLProgram::GLProgram() : d_(std::make_unique<Private>()) { d_->owner = this; }

GLProgram::~GLProgram() {
    if (d_->name) glDeleteProgram(d_->name);
}

bool GLProgram::init(const std::string& vertexSource, const std::string& fragmentSource) {
    d_->name = glCreateProgram();
    GLuint vs = 0, fs = 0;
    if (!compileShader(vs, GL_VERTEX_SHADER, vertexSource)) {
        std::printf("Failed to compile vertex shader\n");
        return false;
    }
    if (!compileShader(fs, GL_FRAGMENT_SHADER, fragmentSource)) {
        std::printf("Failed to compile fragment shader\n");
        glDeleteShader(vs);
        return false;
    }
    glAttachShader(d_->name, vs);
    glAttachShader(d_->name, fs);
    glLinkProgram(d_->name);
    GLint length = 0;
    glGetProgramiv(d_->name, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        std::vector<char> log(size_t(length) + 1, 0);
        glGetProgramInfoLog(d_->name, length, nullptr, log.data());
        std::printf("Program link log:\n%s", log.data());
    }
    GLint ok = 0;
    glGetProgramiv(d_->name, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::printf("Failed to link program: %d\n", int(d_->name));
        glDeleteShader(vs);
        glDeleteShader(fs);
        glDeleteProgram(d_->name);
        d_->name = 0;
        return false;
    }
    glDetachShader(d_->name, vs);
    glDetachShader(d_->name, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return true;
}

bool GLProgram::initFromFile(const std::string& vertexPath, const std::string& fragmentPath) {
    auto read = [](const std::string& path) {
        SaffraFilter::Data data = SaffraFilter::GetDataFromFile(path);
        if (data.isNull()) {
            std::printf("Failed to load shader file: %s \n", path.c_str());
            return std::string();
        }
        return std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
    };
    const std::string vs = read(vertexPath), fs = read(fragmentPath);
    if (vs.empty() || fs.empty()) return false;
    return init(vs, fs);
}

void GLProgram::use() { glUseProgram(d_->name); }

void GLProgram::setUniform1i(const std::string& n, int v) { d_->store(n, SCT_INT, &v, 1); }
void GLProgram::setUniform2i(const std::string& n, int a, int b) {
    const int v[2] = {a, b};
    d_->store(n, SCT_INT2, v, 2);
}
void GLProgram::setUniform1f(const std::string& n, float v) { d_->store(n, SCT_FLOAT, &v, 1); }
void GLProgram::setUniform2f(const std::string& n, float a, float b) {
    const float v[2] = {a, b};
    d_->store(n, SCT_FLOAT2, v, 2);
}
void GLProgram::setUniform3f(const std::string& n, float a, float b, float c) {
    const float v[3] = {a, b, c};
    d_->store(n, SCT_FLOAT3, v, 3);
}
void GLProgram::setUniform4f(const std::string& n, float a, float b, float c, float e) {
    const float v[4] = {a, b, c, e};
    d_->store(n, SCT_FLOAT4, v, 4);
}
void GLProgram::setUniformMatrix3fv(const std::string& n, const float* m) {
    if (m) d_->store(n, SCT_MAT3, m, 9);
}
void GLProgram::setUniformMatrix4fv(const std::string& n, const float* m) {
    if (m) d_->store(n, SCT_MAT4, m, 16);
}
void GLProgram::setUniformTexture(const std::string& n, int unit, GLuint texture) {
    ShaderConstData* c = d_->constant(n);
    if (!c) return;
    c->type = SCT_TEXTURE;
    c->value.i[0] = unit;
    c->texture = texture;
    d_->dirty = true;
}

void GLProgram::setShaderConst(const std::string& n, eShaderConstType type, const void* value, const void* extra) {
    if (!value) return;
    static const int kCounts[] = {0, 1, 2, 3, 4, 9, 16, 1, 2};
    if (type >= SCT_FLOAT && type <= SCT_MAT4) {
        d_->store(n, type, static_cast<const float*>(value), kCounts[type]);
    } else if (type == SCT_INT || type == SCT_INT2) {
        d_->store(n, type, static_cast<const int32_t*>(value), kCounts[type]);
    } else if (type == SCT_TEXTURE && extra) {
        setUniformTexture(n, *static_cast<const int*>(value), *static_cast<const GLuint*>(extra));
    }
}

void GLProgram::setVertexAttribPointer(const std::string& n, GLuint buffer, GLint components, GLenum type,
                                       bool normalized, GLsizei stride, uintptr_t pointer) {
    VertexAttribData* a = d_->attribute(n);
    if (!a) return;
    a->buffer = buffer;
    a->components = components;
    a->type = type;
    a->normalized = normalized ? 1 : 0;
    a->stride = stride;
    a->pointer = pointer;
    d_->dirty = true;
}

void GLProgram::apply() {
    if (!d_->dirty) return;
    glUseProgram(d_->name);
    for (const auto& [key, c] : d_->constants) {
        const float* f = c.value.f;
        const int32_t* i = c.value.i;
        switch (c.type) {
            case SCT_FLOAT:
                glUniform1f(c.location, f[0]);
                break;
            case SCT_FLOAT2:
                glUniform2f(c.location, f[0], f[1]);
                break;
            case SCT_FLOAT3:
                glUniform3f(c.location, f[0], f[1], f[2]);
                break;
            case SCT_FLOAT4:
                glUniform4f(c.location, f[0], f[1], f[2], f[3]);
                break;
            case SCT_MAT3:
                glUniformMatrix3fv(c.location, 1, GL_FALSE, f);
                break;
            case SCT_MAT4:
                glUniformMatrix4fv(c.location, 1, GL_FALSE, f);
                break;
            case SCT_INT:
                glUniform1i(c.location, i[0]);
                break;
            case SCT_INT2:
                glUniform2i(c.location, i[0], i[1]);
                break;
            case SCT_TEXTURE:
                glUniform1i(c.location, i[0]);
                glActiveTexture(GLenum(GL_TEXTURE0 + i[0]));
                glBindTexture(GL_TEXTURE_2D, c.texture);
                break;
            default:
                break;
        }
    }
    for (const auto& [key, a] : d_->attributes) {
        glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
        glEnableVertexAttribArray(GLuint(a.location));
        glVertexAttribPointer(GLuint(a.location), a.components, a.type, a.normalized ? GL_TRUE : GL_FALSE, a.stride,
                              reinterpret_cast<const void*>(a.pointer));
    }
    d_->dirty = false;
}

bool GLProgram::isConstValid(const std::string& n) { return d_->constant(n) != nullptr; }
bool GLProgram::isAttribValid(const std::string& n) { return d_->attribute(n) != nullptr; }
GLuint GLProgram::programID() const { return d_->name; }
bool GLProgram::isDirty() const { return d_->dirty; }
void GLProgram::markDirty() { d_->dirty = true; }

// ---- GLDevice ----

namespace {

enum : uint32_t { DIRTY_VIEWPORT = 1, DIRTY_INDEX = 2, DIRTY_PROGRAM = 4, DIRTY_SCISSOR = 8, DIRTY_STATES = 16 };
constexpr uint32_t kNotApplied = 0xFFFFFFFFu;
constexpr uint32_t kUnknownIndexBuffer = 0xFFFFFFFFu;

// Raster word: bits 1-2 cull mode, 3 scissor test, 4 multisampling, 5 colour
// writes. Blend word: 0 alpha to coverage, 1 blending, 2-5 source, 6-9
// destination. Depth word: 0 writes, 1 test, 2-5 function.
constexpr uint32_t R_CULL_SHIFT = 1, R_CULL_MASK = 3u << 1, R_SCISSOR = 1u << 3, R_MULTISAMPLE = 1u << 4,
                   R_COLOR = 1u << 5;
constexpr uint32_t B_A2C = 1u, B_ON = 1u << 1, B_SRC_SHIFT = 2, B_DST_SHIFT = 6;
constexpr uint32_t D_WRITE = 1u, D_TEST = 1u << 1, D_FUNC_SHIFT = 2;

GLenum blendFactor(uint32_t f) {
    switch (f) {
        case BLEND_ONE:
            return GL_ONE;
        case BLEND_SRC_ALPHA:
            return GL_SRC_ALPHA;
        case BLEND_INV_SRC_ALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case BLEND_DEST_COLOR:
            return GL_DST_COLOR;
        default:
            return GL_ZERO;
    }
}

GLenum depthFunction(uint32_t f) {
    switch (f) {
        case DEPTH_LESS_EQUAL:
            return GL_LEQUAL;
        case DEPTH_LESS:
            return GL_LESS;
        case DEPTH_EQUAL:
            return GL_EQUAL;
        case DEPTH_GREATER:
            return GL_GREATER;
        case DEPTH_GREATER_EQUAL:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

void setBit(uint32_t& word, uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

void enable(GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); }

}  // namespace

struct GLDevice::Private {
    GLDevice* owner = nullptr;
    CachedPtrList<GLBuffer*> buffers;
    CachedPtrList<GLTexure*> textures;
    CachedPtrList<GLProgram*> programs;
    uint32_t program = 0;
    uint32_t indexBound = 0, indexRequested = 0;
    int viewport[4] = {};
    int scissor[4] = {};
    uint32_t raster = 0, blend = 0, depth = 0;
    uint32_t rasterApplied = kNotApplied, blendApplied = kNotApplied, depthApplied = kNotApplied;
    uint32_t dirty = 0;

    void applyRenderStates() {
        if (raster != rasterApplied) {
            const uint32_t cull = (raster & R_CULL_MASK) >> R_CULL_SHIFT;
            if (cull == CULL_BACK || cull == CULL_FRONT) {
                glEnable(GL_CULL_FACE);
                glCullFace(cull == CULL_BACK ? GL_BACK : GL_FRONT);
            } else {
                glDisable(GL_CULL_FACE);
            }
            enable(GL_SCISSOR_TEST, raster & R_SCISSOR);
            const GLboolean c = (raster & R_COLOR) ? GL_TRUE : GL_FALSE;
            glColorMask(c, c, c, c);
            rasterApplied = raster;
        }
        if (blend != blendApplied) {
            enable(GL_SAMPLE_ALPHA_TO_COVERAGE, blend & B_A2C);
            if (blend & B_ON) {
                glEnable(GL_BLEND);
                glBlendFunc(blendFactor((blend >> B_SRC_SHIFT) & 15), blendFactor((blend >> B_DST_SHIFT) & 15));
            } else {
                glDisable(GL_BLEND);
            }
            blendApplied = blend;
        }
        if (depth != depthApplied) {
            glDepthMask((depth & D_WRITE) ? GL_TRUE : GL_FALSE);
            if (depth & D_TEST) {
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(depthFunction((depth >> D_FUNC_SHIFT) & 15));
            } else {
                glDisable(GL_DEPTH_TEST);
            }
            depthApplied = depth;
        }
    }

    // False when a draw must be skipped (no program bound).
    bool applyGLStates(uint32_t mask) {
        const uint32_t todo = mask & dirty;
        if (todo & DIRTY_VIEWPORT) {
            glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
            dirty &= ~DIRTY_VIEWPORT;
            glGetError();
        }
        if (todo & DIRTY_STATES) {
            applyRenderStates();
            dirty &= ~DIRTY_STATES;
            glGetError();
        }
        if (todo & DIRTY_SCISSOR) {
            glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
            dirty &= ~DIRTY_SCISSOR;
            glGetError();
        }
        if ((todo & DIRTY_INDEX) && indexRequested != indexBound) {
            GLBuffer* b = buffers.get(indexRequested);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b ? b->bufferID() : 0);
            indexBound = indexRequested;
            dirty &= ~DIRTY_INDEX;
            glGetError();
        }
        if (mask & DIRTY_PROGRAM) {
            GLProgram* p = programs.get(program);
            if (!p) return false;
            if (todo & DIRTY_PROGRAM) {
                p->apply();
                dirty &= ~DIRTY_PROGRAM;
                glGetError();
            }
        }
        return true;
    }
};

GLDevice::GLDevice() : d_(std::make_unique<Private>()) {
    d_->owner = this;
    // Handle 1 is a placeholder standing for "no texture": created textures
    // are numbered from 2.
    d_->textures.add(new GLTexure(GL_TEXTURE_2D));
}

GLDevice::~GLDevice() {
    // Owners destroy what they made first (scenes, geometries, the
    // renderer); the tables go with the record. The placeholder is ours.
    delete d_->textures.get(1);
}

uint32_t GLDevice::createVertexBuffer(uint32_t size, const void* data) {
    auto* b = new GLBuffer;
    b->create(size, data, GL_ARRAY_BUFFER);
    return d_->buffers.add(b);
}

uint32_t GLDevice::createIndexBuffer(uint32_t size, const void* data) {
    auto* b = new GLBuffer;
    b->create(size, data, GL_ELEMENT_ARRAY_BUFFER);
    return d_->buffers.add(b);
}

bool GLDevice::updateBufferData(uint32_t handle, uint32_t offset, uint32_t size, const void* data) {
    GLBuffer* b = d_->buffers.get(handle);
    if (!b) return false;
    const bool ok = b->update(offset, size, data);
    // Updating an index buffer binds it behind the cache's back.
    d_->indexBound = kUnknownIndexBuffer;
    d_->dirty |= DIRTY_INDEX;
    return ok;
}

void GLDevice::destroyBuffer(uint32_t handle) {
    GLBuffer* b = d_->buffers.get(handle);
    if (!b) return;
    delete b;
    d_->buffers.remove(handle);
    if (d_->indexBound == handle) d_->indexBound = kUnknownIndexBuffer;
}

uint32_t GLDevice::createTexture(TextureType type, int width, int height, uint32_t format, const void* pixels) {
    auto* t = new GLTexure(type);
    const GLenum glFormat = format == TF_LUMINANCE         ? GL_LUMINANCE
                            : format == TF_LUMINANCE_ALPHA ? GL_LUMINANCE_ALPHA
                                                           : GL_RGBA;
    t->create(width, height, glFormat, GL_LINEAR, GL_REPEAT, false, pixels);
    return d_->textures.add(t);
}

void GLDevice::destroyTexture(uint32_t handle) {
    if (handle == 1) return;  // the placeholder stays with the device
    GLTexure* t = d_->textures.get(handle);
    if (!t) return;
    delete t;
    d_->textures.remove(handle);
}

uint32_t GLDevice::createShader(const std::string& vertexSource, const std::string& fragmentSource) {
    auto* p = new GLProgram;
    if (!p->init(vertexSource, fragmentSource)) {
        delete p;
        return 0;
    }
    return d_->programs.add(p);
}

void GLDevice::destroyShader(uint32_t handle) {
    GLProgram* p = d_->programs.get(handle);
    if (!p) return;
    delete p;
    d_->programs.remove(handle);
    if (d_->program == handle) d_->program = 0;
}

void GLDevice::bindShader(uint32_t program) {
    d_->program = program;
    d_->dirty |= DIRTY_PROGRAM;
}

void GLDevice::setShaderConst(const std::string& name, eShaderConstType type, const void* value, const void* extra) {
    GLProgram* p = d_->programs.get(d_->program);
    if (!p) return;
    if (type == SCT_TEXTURE) {
        if (!extra) return;
        GLTexure* t = d_->textures.get(*static_cast<const uint32_t*>(extra));
        const GLuint glName = t ? t->textureID() : 0;
        p->setShaderConst(name, type, value, &glName);
    } else {
        p->setShaderConst(name, type, value, extra);
    }
    d_->dirty |= DIRTY_PROGRAM;
}

void GLDevice::setVertexAttrib(const std::string& name, uint32_t buffer, int components, GLenum type, uint32_t offset,
                               int stride) {
    GLProgram* p = d_->programs.get(d_->program);
    if (!p) return;
    GLBuffer* b = d_->buffers.get(buffer);
    p->setVertexAttribPointer(name, b ? b->bufferID() : 0, components, type, false, stride, offset);
    d_->dirty |= DIRTY_PROGRAM;
}

void GLDevice::setIndexBuffer(uint32_t buffer) {
    d_->indexRequested = buffer;
    d_->dirty |= DIRTY_INDEX;
}

void GLDevice::setViewport(int x, int y, int width, int height) {
    d_->viewport[0] = x, d_->viewport[1] = y, d_->viewport[2] = width, d_->viewport[3] = height;
    d_->dirty |= DIRTY_VIEWPORT;
}

void GLDevice::setScissorRect(int x, int y, int width, int height) {
    d_->scissor[0] = x, d_->scissor[1] = y, d_->scissor[2] = width, d_->scissor[3] = height;
    d_->dirty |= DIRTY_SCISSOR;
}

void GLDevice::setColorWriteMask(bool on) {
    setBit(d_->raster, R_COLOR, on);
    d_->dirty |= DIRTY_STATES;
}
void GLDevice::setScissorTest(bool on) {
    setBit(d_->raster, R_SCISSOR, on);
    d_->dirty |= DIRTY_STATES;
}
void GLDevice::setMulisampling(bool on) {
    setBit(d_->raster, R_MULTISAMPLE, on);
    d_->dirty |= DIRTY_STATES;
}
void GLDevice::setAlphaToCoverage(bool on) {
    setBit(d_->blend, B_A2C, on);
    d_->dirty |= DIRTY_STATES;
}
void GLDevice::setDepthMask(bool on) {
    setBit(d_->depth, D_WRITE, on);
    d_->dirty |= DIRTY_STATES;
}
void GLDevice::setDepthTest(bool on) {
    setBit(d_->depth, D_TEST, on);
    d_->dirty |= DIRTY_STATES;
}
void GLDevice::setCullMode(eCullMode mode) {
    d_->raster = (d_->raster & ~R_CULL_MASK) | ((uint32_t(mode) << R_CULL_SHIFT) & R_CULL_MASK);
    d_->dirty |= DIRTY_STATES;
}
void GLDevice::setBlendMode(bool on, eBlendFunc source, eBlendFunc destination) {
    d_->blend = (d_->blend & B_A2C) | (on ? B_ON : 0) | ((uint32_t(source) & 15) << B_SRC_SHIFT) |
                ((uint32_t(destination) & 15) << B_DST_SHIFT);
    d_->dirty |= DIRTY_STATES;
}
void GLDevice::setDepthFunc(eDepthFunc func) {
    d_->depth = (d_->depth & (D_WRITE | D_TEST)) | ((uint32_t(func) & 15) << D_FUNC_SHIFT);
    d_->dirty |= DIRTY_STATES;
}

void GLDevice::getColorWriteMask(bool& on) const { on = d_->raster & R_COLOR; }
void GLDevice::getScissorTest(bool& on) const { on = d_->raster & R_SCISSOR; }
void GLDevice::getMulisampling(bool& on) const { on = d_->raster & R_MULTISAMPLE; }
void GLDevice::getAlphaToCoverage(bool& on) const { on = d_->blend & B_A2C; }
void GLDevice::getDepthMask(bool& on) const { on = d_->depth & D_WRITE; }
void GLDevice::getDepthTest(bool& on) const { on = d_->depth & D_TEST; }
void GLDevice::getCullMode(eCullMode& mode) const { mode = eCullMode((d_->raster & R_CULL_MASK) >> R_CULL_SHIFT); }
void GLDevice::getBlendMode(bool& on, eBlendFunc& source, eBlendFunc& destination) const {
    on = d_->blend & B_ON;
    source = eBlendFunc((d_->blend >> B_SRC_SHIFT) & 15);
    destination = eBlendFunc((d_->blend >> B_DST_SHIFT) & 15);
}
void GLDevice::getDepthFunc(eDepthFunc& func) const { func = eDepthFunc((d_->depth >> D_FUNC_SHIFT) & 15); }

void GLDevice::resetAllRenderStates() {
    d_->dirty = 0;
    d_->program = 0;
    d_->indexBound = d_->indexRequested = 0;
    for (int k = 0; k < 4; ++k) d_->viewport[k] = d_->scissor[k] = 0;
    d_->rasterApplied = d_->blendApplied = d_->depthApplied = kNotApplied;
    setColorWriteMask(true);
    setCullMode(CULL_NONE);
    setScissorTest(false);
    setMulisampling(false);
    setAlphaToCoverage(false);
    setBlendMode(false, BLEND_ZERO, BLEND_ZERO);
    setDepthMask(true);
    setDepthTest(true);
    setDepthFunc(DEPTH_LESS_EQUAL);
}

void GLDevice::invalidateAppliedStates() {
    d_->rasterApplied = d_->blendApplied = d_->depthApplied = kNotApplied;
    d_->indexBound = kUnknownIndexBuffer;
    d_->dirty |= DIRTY_VIEWPORT | DIRTY_SCISSOR | DIRTY_STATES | DIRTY_INDEX | DIRTY_PROGRAM;
    for (GLProgram* p : d_->programs.slots())
        if (p) p->markDirty();
}

void GLDevice::clear(uint32_t flags, const float* color, float /*depth*/) {
    GLbitfield bits = 0;
    if (flags & CLEAR_DEPTH) {
        glClearDepthf(1.0f);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & 15) {
        if (color)
            glClearColor(color[0], color[1], color[2], color[3]);
        else
            glClearColor(0, 0, 0, 0);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (!bits) return;
    d_->applyGLStates(DIRTY_VIEWPORT | DIRTY_SCISSOR | DIRTY_STATES);
    glClear(bits);
}

GLenum GLDevice::drawArrays(GLenum mode, int first, int count) {
    if (!d_->applyGLStates(DIRTY_VIEWPORT | DIRTY_INDEX | DIRTY_PROGRAM | DIRTY_SCISSOR | DIRTY_STATES))
        return glGetError();
    glDrawArrays(mode, first, count);
    return glGetError();
}

GLenum GLDevice::drawElements(GLenum mode, int count, uint32_t offset) {
    if (!d_->applyGLStates(DIRTY_VIEWPORT | DIRTY_INDEX | DIRTY_PROGRAM | DIRTY_SCISSOR | DIRTY_STATES))
        return glGetError();
    glDrawElements(mode, count, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(uintptr_t(offset)));
    return glGetError();
}

GLTexure* GLDevice::texture(uint32_t handle) const { return d_->textures.get(handle); }
GLBuffer* GLDevice::buffer(uint32_t handle) const { return d_->buffers.get(handle); }
GLProgram* GLDevice::program(uint32_t handle) const { return d_->programs.get(handle); }

}  // namespace Saffra3D
