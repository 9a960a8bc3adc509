#include "media/video/gl/CaptureRender.h"

#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/coremedia/CoreMedia.h"

using namespace platform;

const float kColorConversion601FullRange[9] = {1, 1, 1, 0, -0.343f, 1.765f, 1.4f, -0.711f, 0};
const float kColorConversion601[9] = {1.164f, 1.164f, 1.164f, 0, -0.392f, 2.017f, 1.596f, -0.813f, 0};
const float kColorConversion709[9] = {1.164f, 1.164f, 1.164f, 0, -0.213f, 2.112f, 1.793f, -0.533f, 0};

namespace {
const char* kVertexShader = R"(#version 330 core
in vec3 position;
in vec2 texCoord;
out vec2 TexCoord;
void main() {
    gl_Position = vec4(position, 1.0);
    TexCoord = texCoord;
}
)";
const char* kFragmentShader = R"(#version 330 core
in vec2 TexCoord;
out vec4 color;
uniform sampler2D SamplerY;
uniform sampler2D SamplerUV;
uniform mat3 colorConversionMatrix;
void main() {
    vec3 yuv;
    yuv.x = texture(SamplerY, TexCoord).r - (16.0 / 255.0);
    yuv.yz = texture(SamplerUV, TexCoord).rg - vec2(0.5, 0.5);
    color = vec4(colorConversionMatrix * yuv, 1.0);
}
)";

std::string shaderLog(GLuint shader) {
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    std::string log(std::size_t(std::max(len, 0)), '\0');
    if (len > 0) glGetShaderInfoLog(shader, len, nullptr, log.data());
    return log;
}
std::string programLog(GLuint program) {
    GLint len = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
    std::string log(std::size_t(std::max(len, 0)), '\0');
    if (len > 0) glGetProgramInfoLog(program, len, nullptr, log.data());
    return log;
}
bool compileInto(GLuint program, GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const std::string log = shaderLog(shader);
    const bool vertex = type == GL_VERTEX_SHADER;
    if (!log.empty() && log[0]) {
        if (vertex)
            ZQV_ERROR("Vtx Shader compile log:%s", log.c_str());
        else
            ZQV_ERROR("Frag Shader compile log:\n%s", log.c_str());
    }
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (vertex)
            ZQV_ERROR("Failed to compile vtx shader:\n%s", source);
        else
            ZQV_ERROR("Failed to compile frag shader:\n%s", source);
        glDeleteShader(shader);
        return false;
    }
    glAttachShader(program, shader);
    glDeleteShader(shader);
    return true;
}
}  // namespace

void zqWriteQuad(GLuint vao, GLuint vbo, GLuint program, const std::array<float, 20>& vertices,
                 const char* positionName, const char* texCoordName) {
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0, 80, vertices.data());
    glUseProgram(program);
    const GLint position = glGetAttribLocation(program, positionName);
    const GLint texCoord = glGetAttribLocation(program, texCoordName);
    if (position >= 0) {
        glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        glEnableVertexAttribArray(GLuint(position));
    }
    if (texCoord >= 0) {
        glVertexAttribPointer(GLuint(texCoord), 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
        glEnableVertexAttribArray(GLuint(texCoord));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
}

GLuint zqCompileProgram(const char* vertexSource, const char* fragmentSource) {
    GLuint program = glCreateProgram();
    if (!compileInto(program, GL_VERTEX_SHADER, vertexSource) ||
        !compileInto(program, GL_FRAGMENT_SHADER, fragmentSource)) {
        glDeleteProgram(program);
        return 0;
    }
    glLinkProgram(program);
    std::string log = programLog(program);
    if (!log.empty() && log[0]) ZQV_ERROR("Program link log:\n%s", log.c_str());
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        ZQV_ERROR("Failed to link program");
        glDeleteProgram(program);
        return 0;
    }
    glValidateProgram(program);
    glGetProgramiv(program, GL_VALIDATE_STATUS, &ok);
    if (!ok) ZQV_ERROR("Program cannot run with current OpenGL State");
    log = programLog(program);
    if (!log.empty() && log[0]) ZQV_ERROR("Program validate log:\n%s", log.c_str());
    return program;
}

CaptureRender::CaptureRender(std::shared_ptr<GLContext> context)
    : context_(std::move(context)), preferredConversion_(kColorConversion601FullRange) {}

CaptureRender::~CaptureRender() {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    destroyVAO(VAO_);
    if (progrom_) glDeleteProgram(progrom_);
}

void CaptureRender::destroyVAO(GLuint vao) {
    if (!vao) return;
    glBindVertexArray(vao);
    for (GLuint i = 0; i < 16; ++i) {
        GLint buffer = 0;
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        if (buffer) {
            GLuint b = GLuint(buffer);
            glDeleteBuffers(1, &b);
            if (b == VBO_) VBO_ = 0;
        }
    }
    GLint element = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
    if (element) {
        GLuint b = GLuint(element);
        glDeleteBuffers(1, &b);
    }
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    if (VBO_) {
        glDeleteBuffers(1, &VBO_);  // not bound to an attribute when no frame was drawn
        VBO_ = 0;
    }
}

bool CaptureRender::compileVertexSource(const char* vertexSource, const char* fragmentSource) {
    progrom_ = zqCompileProgram(vertexSource, fragmentSource);
    if (!progrom_) return false;
    glUseProgram(progrom_);
    glUniform1i(glGetUniformLocation(progrom_, "SamplerY"), 0);
    glUniform1i(glGetUniformLocation(progrom_, "SamplerUV"), 1);
    colorConversionMatrix_ = glGetUniformLocation(progrom_, "colorConversionMatrix");
    return true;
}

void CaptureRender::SetupCaptureRender(const GLuint* captureTexture) {
    textureYUV_[0] = captureTexture[0];
    textureYUV_[1] = captureTexture[1];
    compileVertexSource(kVertexShader, kFragmentShader);
    glGenVertexArrays(1, &VAO_);
    glGenBuffers(1, &VBO_);
    glBindVertexArray(VAO_);
    glBindBuffer(GL_ARRAY_BUFFER, VBO_);
    glBufferData(GL_ARRAY_BUFFER, 96, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    if (progrom_) {
        glUseProgram(progrom_);
        glUniformMatrix3fv(colorConversionMatrix_, 1, GL_FALSE, preferredConversion_);
    }
}

namespace {
std::string sizeText(CGSize s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%g, %g}", s.width, s.height);
    return buf;
}
}  // namespace

void CaptureRender::updateRenderInfo(CGSize input, CGSize output, CGSize drawable, const std::string& attachment) {
    if (!(input == inputSize_) || !(output == outputSize_) || !(drawable == drawableSize_)) {
        inputSize_ = input;
        outputSize_ = output;
        drawableSize_ = drawable;
        needUpdateVertex_ = true;
        ZQV_INFO("pixelBufferSize:%s,encodedSize:%s,DrawableSize:%s", sizeText(input).c_str(), sizeText(output).c_str(),
                 sizeText(drawable).c_str());
    }
    if (attachmentSeen_ && attachment == colorAttachments_) return;
    attachmentSeen_ = true;
    colorAttachments_ = attachment;
    if (attachment.empty())
        preferredConversion_ = kColorConversion601FullRange;
    else if (attachment == kCVImageBufferYCbCrMatrix_ITU_R_601_4)
        preferredConversion_ = kColorConversion601;
    else if (attachment == kCVImageBufferYCbCrMatrix_ITU_R_709_2)
        preferredConversion_ = kColorConversion709;
}

void CaptureRender::setRenderMode(long mode) {
    if (mode != renderMode_) needUpdateVertex_ = true;
    renderMode_ = mode;
}
void CaptureRender::setOffScreen(bool offScreen) {
    if (offScreen != offScreen_) needUpdateVertex_ = true;
    offScreen_ = offScreen;
}
void CaptureRender::enableMirror(bool mirror) {
    if (mirror != mirror_) needUpdateVertex_ = true;
    mirror_ = mirror;
}

std::optional<CaptureRender::Quad> CaptureRender::quad() const {
    if (isInValidSize(inputSize_) || isInValidSize(outputSize_) || isInValidSize(drawableSize_)) return std::nullopt;
    float X = 1, Y = 1, s0 = 0, s1 = 1, t0 = 0, t1 = 1;
    if (renderMode_ == 1) {
        const CGRect fit = AVMakeRectWithAspectRatioInsideRect(inputSize_, {{0, 0}, drawableSize_});
        X = float(fit.size.width / drawableSize_.width);
        Y = float(fit.size.height / drawableSize_.height);
    } else if (renderMode_ == 2) {
        const CGRect r1 = AVMakeRectWithAspectRatioInsideRect(outputSize_, {{0, 0}, inputSize_});
        const CGRect r2 = AVMakeRectWithAspectRatioInsideRect(drawableSize_, {{0, 0}, r1.size});
        const double sx = r2.size.width / inputSize_.width, sy = r2.size.height / inputSize_.height;
        s0 = float((1 - sx) * 0.5);
        s1 = float((1 - sx) * 0.5 + sx);
        t0 = float((1 - sy) * 0.5);
        t1 = float((1 - sy) * 0.5 + sy);
    }
    if (mirror_) std::swap(s0, s1);
    if (offScreen_) std::swap(t0, t1);
    return Quad{X, Y, s0, s1, t1, t0};
}

bool CaptureRender::updateVertexBuffer() {
    ZQV_INFO(" inputsize:%s, outputSize:%s, drawableSize:%s", sizeText(inputSize_).c_str(),
             sizeText(outputSize_).c_str(), sizeText(drawableSize_).c_str());
    const auto q = quad();
    if (!q) return false;
    GLContextCurrent scope(*context_);
    const float X = q->x, Y = q->y;
    vertices_ = {-X, -Y, 0, q->sLeft, q->tBottom, X, -Y, 0, q->sRight, q->tBottom,
                 -X, Y,  0, q->sLeft, q->tTop,    X, Y,  0, q->sRight, q->tTop};
    zqWriteQuad(VAO_, VBO_, progrom_, vertices_, "position", "texCoord");
    return true;
}

bool CaptureRender::renderOnProcessor(CVPixelBuffer& nv12, CVPixelBuffer& bgra) {
    const auto q = quad();
    if (!q || q->x != 1 || q->y != 1) return false;
    if (nv12.width() != int(inputSize_.width) || nv12.height() != int(inputSize_.height) ||
        bgra.width() != int(drawableSize_.width) || bgra.height() != int(drawableSize_.height))
        return false;
    return sampler_.draw(nv12, bgra, {q->sLeft, q->sRight, q->tBottom, q->tTop}, preferredConversion_);
}

void CaptureRender::render() {
    if (needUpdateVertex_) {
        updateVertexBuffer();
        needUpdateVertex_ = false;
    }
    if (!progrom_) return;
    glUseProgram(progrom_);
    glUniformMatrix3fv(colorConversionMatrix_, 1, GL_FALSE, preferredConversion_);
    glBindVertexArray(VAO_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textureYUV_[0]);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, textureYUV_[1]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}
