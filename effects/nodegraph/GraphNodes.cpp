#include "effects/nodegraph/GraphNodes.h"

#include "effects/engine/GraphicsEngine.h"
#include "effects/filters/ImageEffectFilters.h"
#include "effects/nodegraph/EngineNodes.h"
#include "effects/nodegraph/GraphicsFilter.h"
#include "effects/nodegraph/MathNodes.h"
#include "effects/nodegraph/NumberNode.h"
#include "effects/nodegraph/ProgramNodes.h"
#include "effects/nodegraph/SamplerNodes.h"

namespace SaffraFilter {

namespace {

const CNodeType* const kNodeTypes[] = {
    &CacheLastTexNode::s_CacheLastTexNodeInfo,
    &FilterNode::s_FilterNodeInfo,
    &GlobalParamNode::s_GlobalParamNodeInfo,
    &MathFourParamFunNode::s_MathFourParamFunNodeInfo,
    &MathOneParamFunNode::s_MathOneParamFunNodeInfo,
    &MathOperNode::s_MathOperNodeInfo,
    &MathThreeParamFunNode::s_MathThreeParamFunNodeInfo,
    &MeshNode::s_MeshNodeInfo,
    &NodeProgramCodeNode::s_NodeProgramCodeNodeInfo,
    &NodeProgramNode::s_NodeProgramNodeInfo,
    &NumberNode::s_NumberNodeInfo,
    &PathProgramNode::s_PathProgramNodeInfo,
    &ProgramNode::s_ProgramNodeInfo,
    &TexSamplerNode::s_TexSamplerNodeInfo,
    &TransformNode::s_TransformNodeInfo,
};
static_assert(sizeof(kNodeTypes) / sizeof(kNodeTypes[0]) == 15, "15 graph-node types");

template <size_t I>
GraphicsNode* create(unsigned contextId) {
    return kNodeTypes[I]->createNode(contextId);
}

template <size_t... I>
void provideNodes(GraphicsEngine& engine, std::index_sequence<I...>) {
    (engine.replaceGraphicsNode(kNodeTypes[I]->getName(), &create<I>), ...);
}

void provide(GraphicsEngine& engine) {
    engine.replaceFilter("CustomGraphics", &GraphicsFilter::createGraphicsFilter,
                         &GraphicsFilter::destroyGraphicsFilter);
    provideNodes(engine, std::make_index_sequence<15>());
}

}  // namespace

void RegisterGraphNodes() {
    RegisterImageEffectFilters();
    AddCatalogueProvider(&provide);
}

}  // namespace SaffraFilter
