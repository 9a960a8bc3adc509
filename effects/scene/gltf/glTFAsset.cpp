#include "effects/scene/gltf/glTFAsset.h"

#include <cfloat>
#include <cstring>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"

namespace SaffraFilter {

namespace {

// The member of that key (the first when the key is written twice), or null.
const glTFValue* member(const glTFValue& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

void readString(const glTFValue& object, const char* key, std::string& out) {
    const glTFValue* v = member(object, key);
    if (v && v->IsString()) out.assign(v->GetString(), v->GetStringLength());
}

void readInt(const glTFValue& object, const char* key, int32_t& out) {
    const glTFValue* v = member(object, key);
    if (v && v->IsInt()) out = v->GetInt();
}

void readBool(const glTFValue& object, const char* key, bool& out) {
    const glTFValue* v = member(object, key);
    if (v && v->IsBool()) out = v->GetBool();
}

// Integer-written numbers are taken too: common exporters write 1 for 1.0.
void readFloat(const glTFValue& object, const char* key, float& out) {
    const glTFValue* v = member(object, key);
    if (!v || !v->IsNumber()) return;
    const double d = v->GetDouble();
    if (d >= -FLT_MAX && d <= FLT_MAX) out = float(d);
}

// The frame of every array reader: the list is resized to one entry per
// element (entries added are `none`, entries past the end go), then
// read(element, entry) fills entry i from element i. An entry the list
// already held keeps what read leaves alone, as when a document names a
// section twice. Anything but an array leaves the list as it was.
template <typename T, typename F>
void readElements(const glTFValue& value, std::vector<T>& list, const T& none, F read) {
    if (!value.IsArray()) return;
    list.resize(value.Size(), none);
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) read(value[i], list[i]);
}

// The same for the array member of that key.
template <typename T, typename F>
void readArray(const glTFValue& object, const char* key, std::vector<T>& list, const T& none, F read) {
    if (const glTFValue* v = member(object, key)) readElements(*v, list, none, read);
}

// An element of another kind becomes -1, "none".
void readIndexList(const glTFValue& object, const char* key, std::vector<int32_t>& out) {
    readArray(object, key, out, int32_t(-1), [](const glTFValue& e, int32_t& i) { i = e.IsInt() ? e.GetInt() : -1; });
}

// A section: one record per element; elements that are not objects keep
// the defaults.
// New records are default-made in place: a record that holds components
// (a node's extras) is copied but never assigned.
template <typename T, typename F>
void readSection(const glTFValue& value, std::vector<T>& list, F readRecord) {
    if (!value.IsArray()) return;
    list.resize(value.Size());
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i)
        if (value[i].IsObject()) readRecord(value[i], list[i]);
}

}  // namespace

// An integer element is converted from the integer itself: through a double
// first, a large one could round twice and land on the neighbouring float.
void ParseFloatArray(const glTFValue& object, const char* key, std::vector<float>& list) {
    readArray(object, key, list, 0.0f, [](const glTFValue& e, float& f) {
        if (e.IsInt())
            f = float(e.GetInt());
        else if (e.IsUint())
            f = float(e.GetUint());
        else if (e.IsInt64())
            f = float(e.GetInt64());
        else if (e.IsUint64())
            f = float(e.GetUint64());
        else
            f = e.IsNumber() ? float(e.GetDouble()) : 0.0f;
    });
}

void ParseStringArray(const glTFValue& object, const char* key, std::vector<std::string>& list) {
    readArray(object, key, list, std::string(), [](const glTFValue& e, std::string& text) {
        if (e.IsString())
            text.assign(e.GetString(), e.GetStringLength());
        else
            text.clear();
    });
}

void glTFBuffer::ParseBuffers(const glTFValue& value, std::vector<glTFBuffer>& list) {
    readSection(value, list, [](const glTFValue& e, glTFBuffer& r) {
        readString(e, "uri", r.uri);
        readInt(e, "byteLength", r.byteLength);
    });
}

void glTFBufferView::ParseBufferViews(const glTFValue& value, std::vector<glTFBufferView>& list) {
    readSection(value, list, [](const glTFValue& e, glTFBufferView& r) {
        readInt(e, "buffer", r.buffer);
        readInt(e, "byteOffset", r.byteOffset);
        readInt(e, "byteLength", r.byteLength);
        readInt(e, "byteStride", r.byteStride);
        readInt(e, "target", r.target);
    });
}

void glTFAccessor::ParseAccessors(const glTFValue& value, std::vector<glTFAccessor>& list) {
    readSection(value, list, [](const glTFValue& e, glTFAccessor& r) {
        readInt(e, "bufferView", r.bufferView);
        readInt(e, "byteOffset", r.byteOffset);
        readInt(e, "componentType", r.componentType);
        readBool(e, "normalized", r.normalized);
        readInt(e, "count", r.count);
        readString(e, "type", r.type);
        ParseFloatArray(e, "max", r.max);
        ParseFloatArray(e, "min", r.min);
    });
}

void glTFImage::ParseImages(const glTFValue& value, std::vector<glTFImage>& list) {
    readSection(value, list, [](const glTFValue& e, glTFImage& r) {
        readString(e, "name", r.name);
        readString(e, "uri", r.uri);
        readString(e, "mimeType", r.mimeType);
        readInt(e, "bufferView", r.bufferView);
        if (const glTFValue* extras = member(e, "extras")) readBool(*extras, "isCubemap", r.isCubemap);
    });
}

void glTFTexture::ParseTextures(const glTFValue& value, std::vector<glTFTexture>& list) {
    readSection(value, list, [](const glTFValue& e, glTFTexture& r) {
        readInt(e, "sampler", r.sampler);
        readInt(e, "source", r.source);
    });
}

void glTFSampler::ParseSamplers(const glTFValue& value, std::vector<glTFSampler>& list) {
    readSection(value, list, [](const glTFValue& e, glTFSampler& r) {
        readInt(e, "magFilter", r.magFilter);
        readInt(e, "minFilter", r.minFilter);
        readInt(e, "wrapS", r.wrapS);
        readInt(e, "wrapT", r.wrapT);
    });
}

void glTFAttributes::ParseAttributes(const glTFValue& value, glTFAttributes& a) {
    if (!value.IsObject()) return;
    readInt(value, "POSITION", a.POSITION);
    readInt(value, "NORMAL", a.NORMAL);
    readInt(value, "TANGENT", a.TANGENT);
    readInt(value, "TEXCOORD_0", a.TEXCOORD_0);
    readInt(value, "TEXCOORD_1", a.TEXCOORD_1);
    readInt(value, "COLOR_0", a.COLOR_0);
    readInt(value, "JOINTS_0", a.JOINTS_0);
    readInt(value, "WEIGHTS_0", a.WEIGHTS_0);
}

void glTFBlendShapeTarget::ParseBlendShapeTargets(const glTFValue& value, std::vector<glTFBlendShapeTarget>& list) {
    readSection(value, list, [](const glTFValue& e, glTFBlendShapeTarget& r) {
        readInt(e, "POSITION", r.POSITION);
        readInt(e, "NORMAL", r.NORMAL);
        readInt(e, "TANGENT", r.TANGENT);
    });
}

void glTFPrimitive::ParsePrimitives(const glTFValue& value, std::vector<glTFPrimitive>& list) {
    readSection(value, list, [](const glTFValue& e, glTFPrimitive& r) {
        if (const glTFValue* a = member(e, "attributes")) glTFAttributes::ParseAttributes(*a, r.attributes);
        if (const glTFValue* t = member(e, "targets")) glTFBlendShapeTarget::ParseBlendShapeTargets(*t, r.targets);
        readInt(e, "indices", r.indices);
        readInt(e, "material", r.material);
        if (const glTFValue* extras = member(e, "extras")) {
            ParseStringArray(*extras, "targetBlendShapeNames", r.targetBlendShapeNames);
            readInt(*extras, "blendShapeIndex", r.blendShapeIndex);
        }
    });
}

void glTFTextureInfo::ParseTextureInfo(const glTFValue& value, glTFTextureInfo& info) {
    if (!value.IsObject()) return;
    readInt(value, "index", info.index);
    readInt(value, "texCoord", info.texCoord);
}

void glTFPbrMetallicRoughness::ParsePbrMetallicRoughness(const glTFValue& value, glTFPbrMetallicRoughness& pbr) {
    if (!value.IsObject()) return;
    ParseFloatArray(value, "baseColorFactor", pbr.baseColorFactor);
    if (const glTFValue* t = member(value, "baseColorTexture"))
        glTFTextureInfo::ParseTextureInfo(*t, pbr.baseColorTexture);
    readFloat(value, "metallicFactor", pbr.metallicFactor);
    readFloat(value, "roughnessFactor", pbr.roughnessFactor);
    if (const glTFValue* t = member(value, "metallicRoughnessTexture"))
        glTFTextureInfo::ParseTextureInfo(*t, pbr.metallicRoughnessTexture);
}

void glTFMaterialExtrasProperty::ParseMaterialExtrasProperties(const glTFValue& value,
                                                               std::vector<glTFMaterialExtrasProperty>& list) {
    readSection(value, list, [](const glTFValue& e, glTFMaterialExtrasProperty& r) {
        readString(e, "name", r.name);
        readString(e, "type", r.type);
        ParseFloatArray(e, "values", r.values);
    });
}

void glTFMaterialExtras::ParseMaterialExtras(const glTFValue& value, glTFMaterialExtras& extras) {
    if (!value.IsObject()) return;
    readString(value, "shader", extras.shader);
    if (const glTFValue* p = member(value, "properties"))
        glTFMaterialExtrasProperty::ParseMaterialExtrasProperties(*p, extras.properties);
    ParseStringArray(value, "keywords", extras.keywords);
}

void glTFMaterial::ParseMaterials(const glTFValue& value, std::vector<glTFMaterial>& list) {
    readSection(value, list, [](const glTFValue& e, glTFMaterial& r) {
        readString(e, "name", r.name);
        if (const glTFValue* p = member(e, "pbrMetallicRoughness"))
            glTFPbrMetallicRoughness::ParsePbrMetallicRoughness(*p, r.pbrMetallicRoughness);
        if (const glTFValue* t = member(e, "normalTexture")) glTFTextureInfo::ParseTextureInfo(*t, r.normalTexture);
        if (const glTFValue* t = member(e, "occlusionTexture"))
            glTFTextureInfo::ParseTextureInfo(*t, r.occlusionTexture);
        if (const glTFValue* t = member(e, "emissiveTexture")) glTFTextureInfo::ParseTextureInfo(*t, r.emissiveTexture);
        ParseFloatArray(e, "emissiveFactor", r.emissiveFactor);
        if (const glTFValue* x = member(e, "extras")) glTFMaterialExtras::ParseMaterialExtras(*x, r.extras);
    });
}

void ParseAnimationCurve(const glTFValue& object, const char* key, AnimationCurve& curve) {
    const glTFValue* c = member(object, key);
    if (!c || !c->IsObject()) return;
    int32_t n = 0;
    readInt(object, "frameCount", n);
    const glTFValue* frames = member(*c, "frames");
    if (!frames || !frames->IsArray() || n < 1) return;
    // A count beyond the frames given stops at the last frame.
    const rapidjson::SizeType count = std::min<rapidjson::SizeType>(rapidjson::SizeType(n), frames->Size());
    for (rapidjson::SizeType k = 0; k < count; ++k) {
        float time = 0, value = 0, in = 0, out = 0;
        const glTFValue& f = (*frames)[k];
        readFloat(f, "time", time);
        readFloat(f, "value", value);
        readFloat(f, "inTangent", in);
        readFloat(f, "outTangent", out);
        curve.addKey(time, value, in, out);
    }
}

void ParseVec3f(const glTFValue& object, const char* key, Vec3f& vector) {
    const glTFValue* v = member(object, key);
    // Anything but three numbers leaves the vector as it was.
    if (!v || !v->IsArray() || v->Size() < 3) return;
    for (rapidjson::SizeType i = 0; i < 3; ++i)
        if (!(*v)[i].IsNumber()) return;
    vector = Vec3f(float((*v)[0].GetDouble()), float((*v)[1].GetDouble()), float((*v)[2].GetDouble()));
}

void glTFNodeExtrasComponent::ParseNodeExtrasComponents(const glTFValue& value,
                                                        std::vector<glTFNodeExtrasComponent>& list) {
    readSection(value, list, [](const glTFValue& e, glTFNodeExtrasComponent& r) {
        readString(e, "typeName", r.typeName);
        readIndexList(e, "materials", r.materials);
        if (r.typeName == "ParticleSystem") {
            readInt(e, "mesh", r.mesh);
            readInt(e, "particleSystemIndex", r.particleSystemIndex);
        } else if (r.typeName == "DynamicBone") {
            DynamicBone& b = r.dynamicBone;
            readInt(e, "root", r.root);
            readFloat(e, "updateRate", b.updateRate);
            readInt(e, "updateMode", b.updateMode);
            readFloat(e, "damping", b.damping);
            ParseAnimationCurve(e, "dampingDistrib", b.dampingDistrib);
            readFloat(e, "elasticity", b.elasticity);
            ParseAnimationCurve(e, "elasticityDistrib", b.elasticityDistrib);
            readFloat(e, "stiffness", b.stiffness);
            ParseAnimationCurve(e, "stiffnessDistrib", b.stiffnessDistrib);
            readFloat(e, "inert", b.inert);
            ParseAnimationCurve(e, "inertDistrib", b.inertDistrib);
            readFloat(e, "radius", b.radius);
            ParseAnimationCurve(e, "radiusDistrib", b.radiusDistrib);
            readFloat(e, "endLength", b.endLength);
            ParseVec3f(e, "endOffset", b.endOffset);
            ParseVec3f(e, "gravity", b.gravity);
            ParseVec3f(e, "force", b.force);
            readInt(e, "freezeAxis", b.freezeAxis);
            readBool(e, "distantDisable", b.distantDisable);
            readFloat(e, "distanceToObject", b.distanceToObject);
            readIndexList(e, "colliders", r.colliders);
            readIndexList(e, "exclusions", r.exclusions);
            readInt(e, "referenceObject", r.referenceObject);
        } else if (r.typeName == "DynamicBoneCollider") {
            DynamicBoneCollider& c = r.dynamicBoneCollider;
            readFloat(e, "radius", c.radius);
            readFloat(e, "height", c.height);
            readInt(e, "direction", c.direction);
            readInt(e, "bound", c.bound);
            ParseVec3f(e, "center", c.center);
        }
    });
}

void glTFScene::ParseScenes(const glTFValue& value, std::vector<glTFScene>& list) {
    readSection(value, list, [](const glTFValue& e, glTFScene& r) {
        readString(e, "name", r.name);
        readIndexList(e, "nodes", r.nodes);
    });
}

void glTFNode::ParseNodes(const glTFValue& value, std::vector<glTFNode>& list) {
    readSection(value, list, [](const glTFValue& e, glTFNode& r) {
        readString(e, "name", r.name);
        readIndexList(e, "children", r.children);
        ParseFloatArray(e, "matrix", r.matrix);
        ParseFloatArray(e, "translation", r.translation);
        ParseFloatArray(e, "rotation", r.rotation);
        ParseFloatArray(e, "scale", r.scale);
        readInt(e, "mesh", r.mesh);
        readInt(e, "skin", r.skin);
        readInt(e, "camera", r.camera);
        if (const glTFValue* extras = member(e, "extras"))
            if (const glTFValue* c = member(*extras, "components"))
                glTFNodeExtrasComponent::ParseNodeExtrasComponents(*c, r.components);
    });
}

void glTFMesh::ParseMeshes(const glTFValue& value, std::vector<glTFMesh>& list) {
    readSection(value, list, [](const glTFValue& e, glTFMesh& r) {
        readString(e, "name", r.name);
        if (const glTFValue* p = member(e, "primitives")) glTFPrimitive::ParsePrimitives(*p, r.primitives);
        ParseFloatArray(e, "weights", r.weights);
    });
}

void glTFSkin::ParseSkins(const glTFValue& value, std::vector<glTFSkin>& list) {
    readSection(value, list, [](const glTFValue& e, glTFSkin& r) {
        readInt(e, "inverseBindMatrices", r.inverseBindMatrices);
        readInt(e, "skeleton", r.skeleton);
        readIndexList(e, "joints", r.joints);
    });
}

void glTFCamera::ParseCameras(const glTFValue& value, std::vector<glTFCamera>& list) {
    readSection(value, list, [](const glTFValue& e, glTFCamera& r) {
        readString(e, "type", r.type);
        const bool ortho = r.type == "orthographic";
        if (!ortho && r.type != "perspective") return;
        const glTFValue* p = member(e, ortho ? "orthographic" : "perspective");
        if (!p || !p->IsObject()) return;
        readFloat(*p, ortho ? "xmag" : "aspectRatio", r.aspectRatioOrXmag);
        readFloat(*p, ortho ? "ymag" : "yfov", r.yfovOrYmag);
        readFloat(*p, "znear", r.znear);
        readFloat(*p, "zfar", r.zfar);
    });
}

void glTFTargetExtras::ParseTargetExtras(const glTFValue& value, glTFTargetExtras& extras) {
    if (value.IsObject()) readString(value, "propertyName", extras.propertyName);
}

void glTFTarget::ParseTarget(const glTFValue& value, glTFTarget& target) {
    if (!value.IsObject()) return;
    readInt(value, "node", target.node);
    readString(value, "path", target.path);
    if (const glTFValue* x = member(value, "extras")) glTFTargetExtras::ParseTargetExtras(*x, target.extras);
}

void glTFChannel::ParseChannels(const glTFValue& value, std::vector<glTFChannel>& list) {
    readSection(value, list, [](const glTFValue& e, glTFChannel& r) {
        readInt(e, "sampler", r.sampler);
        if (const glTFValue* t = member(e, "target")) glTFTarget::ParseTarget(*t, r.target);
    });
}

void glTFAnimationSampler::ParseAnimationSamplers(const glTFValue& value, std::vector<glTFAnimationSampler>& list) {
    readSection(value, list, [](const glTFValue& e, glTFAnimationSampler& r) {
        readInt(e, "input", r.input);
        readInt(e, "output", r.output);
        readString(e, "interpolation", r.interpolation);
    });
}

void glTFAnimation::ParseAnimations(const glTFValue& value, std::vector<glTFAnimation>& list) {
    readSection(value, list, [](const glTFValue& e, glTFAnimation& r) {
        readString(e, "name", r.name);
        if (const glTFValue* c = member(e, "channels")) glTFChannel::ParseChannels(*c, r.channels);
        if (const glTFValue* s = member(e, "samplers")) glTFAnimationSampler::ParseAnimationSamplers(*s, r.samplers);
        if (const glTFValue* x = member(e, "extras")) readInt(*x, "target", r.target);
    });
}

void glTFAssetExtras::ParseAssetExtras(const glTFValue& value, glTFAssetExtras& extras) {
    if (!value.IsObject()) return;
    readInt(value, "sfVersionMajor", extras.sfVersionMajor);
    readInt(value, "sfVersionMinor", extras.sfVersionMinor);
    readString(value, "blendShapesBinary", extras.blendShapesBinary);
    readString(value, "particleSystemsBinary", extras.particleSystemsBinary);
    readBool(value, "half", extras.half);
}

bool glTFAsset::load(const char* filePath) {
    if (!filePath) return false;
    Data data = GetDataFromFile(filePath);
    if (data.isNull() || data.getSize() == 0) return false;
    return parse(data.getBytes(), size_t(data.getSize()), filePath);
}

bool glTFAsset::parse(const uint8_t* bytes, size_t size, const std::string& documentPath) {
    if (!bytes || size == 0) return false;
    // A leading byte-order mark is not part of the JSON text.
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        size -= 3;
    }
    rapidjson::Document doc;
    // Nesting is bounded by parsing iteratively: a deep document cannot
    // exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(bytes), size);
    if (doc.HasParseError()) {
        _LogError("SaffraFilter", "glTFLoader: load gltf failed! error code = %d", int(doc.GetParseError()));
        return false;
    }
    path = documentPath;
    if (!doc.IsObject()) return true;
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        const glTFValue& v = it->value;
        if (key == "scenes")
            glTFScene::ParseScenes(v, scenes);
        else if (key == "nodes")
            glTFNode::ParseNodes(v, nodes);
        else if (key == "meshes")
            glTFMesh::ParseMeshes(v, meshes);
        else if (key == "buffers")
            glTFBuffer::ParseBuffers(v, buffers);
        else if (key == "bufferViews")
            glTFBufferView::ParseBufferViews(v, bufferViews);
        else if (key == "accessors")
            glTFAccessor::ParseAccessors(v, accessors);
        else if (key == "materials")
            glTFMaterial::ParseMaterials(v, materials);
        else if (key == "textures")
            glTFTexture::ParseTextures(v, textures);
        else if (key == "images")
            glTFImage::ParseImages(v, images);
        else if (key == "samplers")
            glTFSampler::ParseSamplers(v, samplers);
        else if (key == "animations")
            glTFAnimation::ParseAnimations(v, animations);
        else if (key == "skins")
            glTFSkin::ParseSkins(v, skins);
        else if (key == "cameras")
            glTFCamera::ParseCameras(v, cameras);
        else if (key == "asset") {
            readString(v, "version", version);
            readString(v, "generator", generator);
        } else if (key == "scene") {
            if (v.IsInt()) scene = v.GetInt();
        } else if (key == "extras") {
            glTFAssetExtras::ParseAssetExtras(v, extras);
        } else {
            _LogWarn("SaffraFilter", "Ignore to load glTF section: %s", key.c_str());
        }
    }
    return true;
}

}  // namespace SaffraFilter
