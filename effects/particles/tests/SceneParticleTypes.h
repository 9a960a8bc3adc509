#pragma once
// The description's value and module types, as the scene runtime's system
// names them.

#include "effects/particles/ParticleSystemData.h"

using MinMaxCurve = SaffraFilter::ParticleSystemData::MinMaxCurve;
using MinMaxGradient = SaffraFilter::ParticleSystemData::MinMaxGradient;
using Modules = SaffraFilter::ParticleSystemData::Modules;
using MainModule = SaffraFilter::ParticleSystemData::MainModule;
using EmissionBurst = SaffraFilter::ParticleSystemData::EmissionBurst;
using EmissionBurstState = SaffraFilter::ParticleSystemData::EmissionBurstState;
using ShapeModule = SaffraFilter::ParticleSystemData::ShapeModule;
using LimitVelocityOverLifetimeModule = SaffraFilter::ParticleSystemData::LimitVelocityOverLifetimeModule;
using TextureSheetAnimationModule = SaffraFilter::ParticleSystemData::TextureSheetAnimationModule;
