/*
 * Names the property ids once, in macro lists, and turns those lists into the static members and
 * lookup functions of PropertyIdList. The source file expands the same lists into storage and
 * creation calls, so a new entry needs no second edit. An initializer object in each including
 * unit starts the creation, and the first to be constructed does the work. The lists give 437 ids:
 * 147 singles, 240 preset ids, 5 singles, 32 palette ids and 13 singles. Since position is the
 * registry index, inserting, removing or moving an entry shifts all the ids after it.
 */
#pragma once

#include "properties/propertyid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The named property ids of every camera model, in creation order, so that an id's registry index is its
// position here. Single ids: X(member, id string, kind), kind PLAIN, SERVICE or VERSIONED; the preset
// families come between the first and the second run, the palette families between the second and the third.
#define ZAST_PROPERTY_IDS_BEFORE_PRESETS(X)                                                                            \
    /* 0: state and identity */                                                                                        \
    X(STATUS, "STATUS", SERVICE)                                                                                       \
    X(LOGIN_ROLE, "LOGIN_ROLE", SERVICE)                                                                               \
    X(ERROR_MESSAGE, "ERROR", SERVICE)                                                                                 \
    X(MAIN_FIRMWARE_VERSION, "MAIN_FIRMWARE_VERSION", PLAIN)                                                           \
    X(USB_PLUGIN_FIRMWARE_VERSION, "USB_PLUGIN_FIRMWARE_VERSION", PLAIN)                                               \
    X(USB_PLUGIN_SERIAL_NUMBER, "USB_PLUGIN_SERIAL_NUMBER", PLAIN)                                                     \
    X(PLUGIN_TYPE, "PLUGIN_TYPE", PLAIN)                                                                               \
    X(MAIN_FIRMWARE_TYPE, "MAIN_FIRMWARE_TYPE", PLAIN)                                                                 \
    X(LOADER_FIRMWARE_VERSION, "LOADER_FIRMWARE_VERSION", PLAIN)                                                       \
    X(FPGA_BOARD_TEMPERATURE, "FPGA_BOARD_TEMPERATURE", SERVICE)                                                       \
    X(SHUTTER_TEMPERATURE, "SHUTTER_TEMPERATURE", PLAIN)                                                               \
    X(SERIAL_NUMBER_CURRENT, "SERIAL_NUMBER_CURRENT", PLAIN)                                                           \
    X(PRODUCTION_DATE, "PRODUCTION_DATE", SERVICE)                                                                     \
    X(SERIAL_NUMBER_IN_FLASH, "SERIAL_NUMBER_IN_FLASH", SERVICE)                                                       \
    /* 14: article number and its parts */                                                                             \
    X(ARTICLE_NUMBER_CURRENT, "ARTICLE_NUMBER_CURRENT", PLAIN)                                                         \
    X(SENSOR_TYPE_CURRENT, "SENSOR_TYPE_CURRENT", PLAIN)                                                               \
    X(MAX_FRAMERATE_CURRENT, "MAX_FRAMERATE_CURRENT", PLAIN)                                                           \
    X(CORE_TYPE_CURRENT, "CORE_TYPE_CURRENT", PLAIN)                                                                   \
    X(FOCUS_TYPE_CURRENT, "FOCUS_TYPE_CURRENT", PLAIN)                                                                 \
    X(DETECTOR_SENSITIVITY_CURRENT, "DETECTOR_SENSITIVITY_CURRENT", PLAIN)                                             \
    X(ARTICLE_NUMBER_IN_FLASH, "ARTICLE_NUMBER_IN_FLASH", SERVICE)                                                     \
    X(SENSOR_TYPE_IN_FLASH, "SENSOR_TYPE_IN_FLASH", SERVICE)                                                           \
    X(MAX_FRAMERATE_IN_FLASH, "MAX_FRAMERATE_IN_FLASH", SERVICE)                                                       \
    X(CORE_TYPE_IN_FLASH, "CORE_TYPE_IN_FLASH", SERVICE)                                                               \
    X(FOCUS_TYPE_IN_FLASH, "FOCUS_TYPE_IN_FLASH", SERVICE)                                                             \
    X(DETECTOR_SENSITIVITY_IN_FLASH, "DETECTOR_SENSITIVITY_IN_FLASH", SERVICE)                                         \
    /* 26: indicator LED */                                                                                            \
    X(LED_R_BRIGHTNESS_CURRENT, "LED_R_BRIGHTNESS_CURRENT", PLAIN)                                                     \
    X(LED_G_BRIGHTNESS_CURRENT, "LED_G_BRIGHTNESS_CURRENT", PLAIN)                                                     \
    X(LED_B_BRIGHTNESS_CURRENT, "LED_B_BRIGHTNESS_CURRENT", PLAIN)                                                     \
    X(LED_R_BRIGHTNESS_IN_FLASH, "LED_R_BRIGHTNESS_IN_FLASH", PLAIN)                                                   \
    X(LED_G_BRIGHTNESS_IN_FLASH, "LED_G_BRIGHTNESS_IN_FLASH", PLAIN)                                                   \
    X(LED_B_BRIGHTNESS_IN_FLASH, "LED_B_BRIGHTNESS_IN_FLASH", PLAIN)                                                   \
    /* 32: auxiliary trigger pins */                                                                                   \
    X(AUXILARY_TRIGGER_MODE_CURRENT, "AUXILARY_TRIGGER_MODE_CURRENT", VERSIONED)                                       \
    X(AUXILARY_TRIGGER_PIN_0_CURRENT, "AUXILARY_TRIGGER_PIN_0_CURRENT", VERSIONED)                                     \
    X(AUXILARY_TRIGGER_PIN_1_CURRENT, "AUXILARY_TRIGGER_PIN_1_CURRENT", VERSIONED)                                     \
    X(AUXILARY_TRIGGER_PIN_2_CURRENT, "AUXILARY_TRIGGER_PIN_2_CURRENT", VERSIONED)                                     \
    X(AUXILARY_TRIGGER_PIN_0_IN_FLASH, "AUXILARY_TRIGGER_PIN_0_IN_FLASH", VERSIONED)                                   \
    X(AUXILARY_TRIGGER_PIN_1_IN_FLASH, "AUXILARY_TRIGGER_PIN_1_IN_FLASH", VERSIONED)                                   \
    X(AUXILARY_TRIGGER_PIN_2_IN_FLASH, "AUXILARY_TRIGGER_PIN_2_IN_FLASH", VERSIONED)                                   \
    X(AUXILARY_TRIGGER_MODE_IN_FLASH, "AUXILARY_TRIGGER_MODE_IN_FLASH", VERSIONED)                                     \
    /* 40: video output */                                                                                             \
    X(PALETTE_INDEX_CURRENT, "PALETTE_INDEX_CURRENT", PLAIN)                                                           \
    X(PALETTE_INDEX_IN_FLASH, "PALETTE_INDEX_IN_FLASH", PLAIN)                                                         \
    X(FRAMERATE_CURRENT, "FRAMERATE_CURRENT", PLAIN)                                                                   \
    X(FRAMERATE_IN_FLASH, "FRAMERATE_IN_FLASH", PLAIN)                                                                 \
    X(VIDEO_FORMAT_CURRENT, "VIDEO_FORMAT_CURRENT", PLAIN)                                                             \
    X(VIDEO_FORMAT_IN_FLASH, "VIDEO_FORMAT_IN_FLASH", PLAIN)                                                           \
    X(VIDEO_STANDARD_HDMI_CURRENT, "VIDEO_STANDARD_HDMI_CURRENT", VERSIONED)                                           \
    X(VIDEO_STANDARD_HDMI_IN_FLASH, "VIDEO_STANDARD_HDMI_IN_FLASH", VERSIONED)                                         \
    X(VIDEO_STANDARD_CVBS_CURRENT, "VIDEO_STANDARD_CVBS_CURRENT", VERSIONED)                                           \
    X(VIDEO_STANDARD_CVBS_IN_FLASH, "VIDEO_STANDARD_CVBS_IN_FLASH", VERSIONED)                                         \
    X(DIGITAL_ZOOM_SCALE_CURRENT, "DIGITAL_ZOOM_SCALE_CURRENT", VERSIONED)                                             \
    X(DIGITAL_ZOOM_SCALE_IN_FLASH, "DIGITAL_ZOOM_SCALE_IN_FLASH", VERSIONED)                                           \
    X(DIGITAL_ZOOM_CENTER_X_CURRENT, "DIGITAL_ZOOM_CENTER_X_CURRENT", VERSIONED)                                       \
    X(DIGITAL_ZOOM_CENTER_X_IN_FLASH, "DIGITAL_ZOOM_CENTER_X_IN_FLASH", VERSIONED)                                     \
    X(DIGITAL_ZOOM_CENTER_Y_CURRENT, "DIGITAL_ZOOM_CENTER_Y_CURRENT", VERSIONED)                                       \
    X(DIGITAL_ZOOM_CENTER_Y_IN_FLASH, "DIGITAL_ZOOM_CENTER_Y_IN_FLASH", VERSIONED)                                     \
    X(IMAGE_FLIP_CURRENT, "IMAGE_FLIP_CURRENT", SERVICE)                                                               \
    X(FLIP_IMAGE_VERTICALLY_CURRENT, "FLIP_IMAGE_VERTICALLY_CURRENT", PLAIN)                                           \
    X(FLIP_IMAGE_HORIZONTALLY_CURRENT, "FLIP_IMAGE_HORIZONTALLY_CURRENT", PLAIN)                                       \
    X(IMAGE_FLIP_IN_FLASH, "IMAGE_FLIP_IN_FLASH", SERVICE)                                                             \
    X(FLIP_IMAGE_VERTICALLY_IN_FLASH, "FLIP_IMAGE_VERTICALLY_IN_FLASH", PLAIN)                                         \
    X(FLIP_IMAGE_HORIZONTALLY_IN_FLASH, "FLIP_IMAGE_HORIZONTALLY_IN_FLASH", PLAIN)                                     \
    X(IMAGE_FREEZE, "IMAGE_FREEZE", PLAIN)                                                                             \
    X(TEST_PATTERN, "TEST_PATTERN", PLAIN)                                                                             \
    X(FPS_LOCK, "FPS_LOCK", PLAIN)                                                                                     \
    /* 65: image enhancement */                                                                                        \
    X(GAMMA_CORRECTION_CURRENT, "GAMMA_CORRECTION_CURRENT", VERSIONED)                                                 \
    X(GAMMA_CORRECTION_IN_FLASH, "GAMMA_CORRECTION_IN_FLASH", VERSIONED)                                               \
    X(MAX_AMPLIFICATION_CURRENT, "MAX_AMPLIFICATION_CURRENT", VERSIONED)                                               \
    X(MAX_AMPLIFICATION_IN_FLASH, "MAX_AMPLIFICATION_IN_FLASH", VERSIONED)                                             \
    X(PLATEAU_SMOOTHING_CURRENT, "PLATEAU_SMOOTHING_CURRENT", VERSIONED)                                               \
    X(PLATEAU_SMOOTHING_IN_FLASH, "PLATEAU_SMOOTHING_IN_FLASH", VERSIONED)                                             \
    /* 71: shutter and NUC */                                                                                          \
    X(SHUTTER_COUNTER, "SHUTTER_COUNTER", SERVICE)                                                                     \
    X(TIME_FROM_LAST_NUC_OFFSET_UPDATE, "TIME_FROM_LAST_NUC_OFFSET_UPDATE", PLAIN)                                     \
    X(NUC_UPDATE_MODE_CURRENT, "NUC_UPDATE_MODE_CURRENT", PLAIN)                                                       \
    X(NUC_UPDATE_MODE_IN_FLASH, "NUC_UPDATE_MODE_IN_FLASH", PLAIN)                                                     \
    X(NUC_UPDATE_MODE_ENABLE, "NUC_UPDATE_MODE_ENABLE", SERVICE)                                                       \
    X(NUC_ENABLE, "NUC_ENABLE", SERVICE)                                                                               \
    X(INTERNAL_SHUTTER_POSITION, "INTERNAL_SHUTTER_POSITION", PLAIN)                                                   \
    X(USE_INTERNAL_SHUTTER, "USE_INTERNAL_SHUTTER", SERVICE)                                                           \
    X(SNUC_ENABLE, "SNUC_ENABLE", SERVICE)                                                                             \
    X(NUC_MAX_PERIOD_CURRENT, "NUC_MAX_PERIOD_CURRENT", PLAIN)                                                         \
    X(NUC_MAX_PERIOD_IN_FLASH, "NUC_MAX_PERIOD_IN_FLASH", PLAIN)                                                       \
    X(NUC_ADAPTIVE_THRESHOLD_CURRENT, "NUC_ADAPTIVE_THRESHOLD_CURRENT", PLAIN)                                         \
    X(NUC_ADAPTIVE_THRESHOLD_IN_FLASH, "NUC_ADAPTIVE_THRESHOLD_IN_FLASH", PLAIN)                                       \
    /* 84: serial line */                                                                                              \
    X(UART_BAUDRATE_CURRENT, "UART_BAUDRATE_CURRENT", PLAIN)                                                           \
    X(UART_BAUDRATE_IN_FLASH, "UART_BAUDRATE_IN_FLASH", PLAIN)                                                         \
    /* 86: bolometer (all service) */                                                                                  \
    X(BOLOMETER_TEMPERATURE_ADC, "BOLOMETER_TEMPERATURE_ADC", SERVICE)                                                 \
    X(CURRENT_GSK_DAC, "CURRENT_GSK_DAC", SERVICE)                                                                     \
    X(CURRENT_GFID_DAC, "CURRENT_GFID_DAC", SERVICE)                                                                   \
    X(CURRENT_VOFF_DAC, "CURRENT_VOFF_DAC", SERVICE)                                                                   \
    X(BOLOMETER_TEMPERATURE_IN_CELSIUS, "BOLOMETER_TEMPERATURE_IN_CELSIUS", SERVICE)                                   \
    X(TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, "TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT", SERVICE)         \
    X(CURRENT_C_INT, "CURRENT_C_INT", SERVICE)                                                                         \
    X(CURRENT_T_INT, "CURRENT_T_INT", SERVICE)                                                                         \
    X(MANUAL_GSK_DAC_CURRENT, "MANUAL_GSK_DAC_CURRENT", SERVICE)                                                       \
    X(MANUAL_GFID_DAC_CURRENT, "MANUAL_GFID_DAC_CURRENT", SERVICE)                                                     \
    X(MANUAL_VOFF_DAC_CURRENT, "MANUAL_VOFF_DAC_CURRENT", SERVICE)                                                     \
    X(MANUAL_T_INT_CURRENT, "MANUAL_T_INT_CURRENT", SERVICE)                                                           \
    X(MANUAL_C_INT_CURRENT, "MANUAL_C_INT_CURRENT", SERVICE)                                                           \
    X(MANUAL_GSK_DAC_IN_FLASH, "MANUAL_GSK_DAC_IN_FLASH", SERVICE)                                                     \
    X(MANUAL_GFID_DAC_IN_FLASH, "MANUAL_GFID_DAC_IN_FLASH", SERVICE)                                                   \
    X(MANUAL_VOFF_DAC_IN_FLASH, "MANUAL_VOFF_DAC_IN_FLASH", SERVICE)                                                   \
    X(MANUAL_T_INT_IN_FLASH, "MANUAL_T_INT_IN_FLASH", SERVICE)                                                         \
    X(MANUAL_C_INT_IN_FLASH, "MANUAL_C_INT_IN_FLASH", SERVICE)                                                         \
    X(BOLOMETER_SERIAL_NUMBER, "BOLOMETER_SERIAL_NUMBER", SERVICE)                                                     \
    /* 105: image filters and dead-pixel correction */                                                                 \
    X(INTERLINE_CURRENT, "INTERLINE_CURRENT", PLAIN)                                                                   \
    X(INTERFRAME_CURRENT, "INTERFRAME_CURRENT", PLAIN)                                                                 \
    X(TIME_DOMAIN_AVERAGE_CURRENT, "TIME_DOMAIN_AVERAGE_CURRENT", PLAIN)                                               \
    X(TIME_DOMAIN_AVERAGE_IN_FLASH, "TIME_DOMAIN_AVERAGE_IN_FLASH", PLAIN)                                             \
    X(IMAGE_EQUALIZATION_TYPE_CURRENT, "IMAGE_EQUALIZATION_TYPE_CURRENT", PLAIN)                                       \
    X(IMAGE_EQUALIZATION_TYPE_IN_FLASH, "IMAGE_EQUALIZATION_TYPE_IN_FLASH", PLAIN)                                     \
    X(LINEAR_GAIN_WEIGHT_CURRENT, "LINEAR_GAIN_WEIGHT_CURRENT", PLAIN)                                                 \
    X(CLIP_LIMIT_CURRENT, "CLIP_LIMIT_CURRENT", PLAIN)                                                                 \
    X(PLATEAU_TAIL_REJECTION_CURRENT, "PLATEAU_TAIL_REJECTION_CURRENT", PLAIN)                                         \
    X(SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT, "SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT", PLAIN)               \
    X(SMART_MEDIAN_THRESHOLD_CURRENT, "SMART_MEDIAN_THRESHOLD_CURRENT", PLAIN)                                         \
    X(LINEAR_GAIN_WEIGHT_IN_FLASH, "LINEAR_GAIN_WEIGHT_IN_FLASH", PLAIN)                                               \
    X(CLIP_LIMIT_IN_FLASH, "CLIP_LIMIT_IN_FLASH", PLAIN)                                                               \
    X(PLATEAU_TAIL_REJECTION_IN_FLASH, "PLATEAU_TAIL_REJECTION_IN_FLASH", PLAIN)                                       \
    X(SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH, "SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH", PLAIN)             \
    X(SMART_MEDIAN_THRESHOLD_IN_FLASH, "SMART_MEDIAN_THRESHOLD_IN_FLASH", PLAIN)                                       \
    X(MGC_CONTRAST_BRIGHTNESS_CURRENT, "MGC_CONTRAST_BRIGHTNESS_CURRENT", SERVICE)                                     \
    X(MGC_CONTRAST_CURRENT, "MGC_CONTRAST_CURRENT", PLAIN)                                                             \
    X(MGC_BRIGHTNESS_CURRENT, "MGC_BRIGHTNESS_CURRENT", PLAIN)                                                         \
    X(MGC_CONTRAST_BRIGHTNESS_IN_FLASH, "MGC_CONTRAST_BRIGHTNESS_IN_FLASH", SERVICE)                                   \
    X(MGC_CONTRAST_IN_FLASH, "MGC_CONTRAST_IN_FLASH", PLAIN)                                                           \
    X(MGC_BRIGHTNESS_IN_FLASH, "MGC_BRIGHTNESS_IN_FLASH", PLAIN)                                                       \
    X(FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT, "FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT", SERVICE)                           \
    X(FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT, "FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT", PLAIN)                               \
    X(FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT, "FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT", PLAIN)                           \
    X(AGC_NH_SMOOTHING_CURRENT, "AGC_NH_SMOOTHING_CURRENT", PLAIN)                                                     \
    X(AGC_NH_SMOOTHING_IN_FLASH, "AGC_NH_SMOOTHING_IN_FLASH", PLAIN)                                                   \
    X(SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, "SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT", PLAIN)                             \
    X(SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH, "SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH", PLAIN)                           \
    X(DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, "DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT", PLAIN)         \
    X(DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT, "DEAD_PIXELS_CORRECTION_ENABLED_CURRENT", PLAIN)                    \
    X(DEAD_PIXELS_CORRECTION_ENABLED_USER_IN_FLASH, "DEAD_PIXELS_CORRECTION_ENABLED_IN_FLASH", PLAIN)                  \
    /* 137: motor focus and lens */                                                                                    \
    X(MOTOR_FOCUS_MODE, "MOTOR_FOCUS_MODE", PLAIN)                                                                     \
    X(CURRENT_MF_POSITION, "CURRENT_MF_POSITION", PLAIN)                                                               \
    X(TARGET_MF_POSITION, "TARGET_MF_POSITION", PLAIN)                                                                 \
    X(MAXIMAL_MF_POSITION, "MAXIMAL_MF_POSITION", SERVICE)                                                             \
    X(LENS_SERIAL_NUMBER, "LENS_SERIAL_NUMBER", PLAIN)                                                                 \
    X(LENS_ARTICLE_NUMBER, "LENS_ARTICLE_NUMBER", PLAIN)                                                               \
    /* 143: preset selection */                                                                                        \
    X(AVAILABLE_PRESET_INDEXES, "AVAILABLE_PRESET_INDEXES", SERVICE)                                                   \
    X(CURRENT_PRESET_INDEX, "CURRENT_PRESET_INDEX", SERVICE)                                                           \
    X(SELECTED_PRESET_INDEX_CURRENT, "SELECTED_PRESET_INDEX_CURRENT", SERVICE)                                         \
    X(SELECTED_PRESET_INDEX_IN_FLASH, "SELECTED_PRESET_INDEX_IN_FLASH", SERVICE)

// Starts at 387 because the first run takes 0 to 146 and the preset families follow with 15 times
// 16 ids, 147 to 386. The numbers in these lists are plain comments that nothing checks: an entry
// added to the first run moves this start to 388, and another preset family moves it to 403, and
// both would need the numbers from here on edited by hand. The five ids here end at 391, so the
// palette families begin at 392.
#define ZAST_PROPERTY_IDS_BEFORE_PALETTES(X)                                                                           \
    /* 387: lens range */                                                                                              \
    X(ACTIVE_LENS_RANGE, "ACTIVE_LENS_RANGE", PLAIN)                                                                   \
    X(SELECTED_LENS_RANGE_CURRENT, "SELECTED_LENS_RANGE_CURRENT", PLAIN)                                               \
    X(SELECTED_LENS_RANGE_IN_FLASH, "SELECTED_LENS_RANGE_IN_FLASH", PLAIN)                                             \
    X(ALL_VALID_LENS_RANGES, "ALL_VALID_LENS_RANGES", PLAIN)                                                           \
    /* 391: loader */                                                                                                  \
    X(BOOT_TO_LOADER_IN_FLASH, "BOOT_TO_LOADER_IN_FLASH", SERVICE)

// Starts at 424 because the palette families take 392 to 423: factory current 392 to 405, user
// current 406 and 407, factory in flash 408 to 421, user in flash 422 and 423. The run ends at
// 436, the last index of the whole list, so an id appended here leaves every existing index as it
// is. A member's name and its id string may differ: DEAD_PIXELS_USER_CURRENT carries
// "DEAD_PIXELS_CURRENT", much as ERROR_MESSAGE in the first run carries "ERROR". Code uses the
// member, while the string is what the id is created with, so renaming one doesn't rename the
// other.
#define ZAST_PROPERTY_IDS_AFTER_PALETTES(X)                                                                            \
    /* 424: dead-pixel maps */                                                                                         \
    X(DEAD_PIXELS_FACTORY_CURRENT, "DEAD_PIXELS_FACTORY_CURRENT", PLAIN)                                               \
    X(DEAD_PIXELS_FACTORY_IN_FLASH, "DEAD_PIXELS_FACTORY_IN_FLASH", PLAIN)                                             \
    X(DEAD_PIXELS_USER_CURRENT, "DEAD_PIXELS_CURRENT", PLAIN)                                                          \
    X(DEAD_PIXELS_USER_IN_FLASH, "DEAD_PIXELS_IN_FLASH", PLAIN)                                                        \
    /* 428: reticle */                                                                                                 \
    X(RETICLE_MODE_CURRENT, "RETICLE_MODE_CURRENT", PLAIN)                                                             \
    X(RETICLE_MODE_IN_FLASH, "RETICLE_MODE_IN_FLASH", PLAIN)                                                           \
    X(RETICLE_SHIFT_X_AXIS_CURRENT, "RETICLE_SHIFT_X_AXIS_CURRENT", PLAIN)                                             \
    X(RETICLE_SHIFT_X_AXIS_IN_FLASH, "RETICLE_SHIFT_X_AXIS_IN_FLASH", PLAIN)                                           \
    X(RETICLE_SHIFT_Y_AXIS_CURRENT, "RETICLE_SHIFT_Y_AXIS_CURRENT", PLAIN)                                             \
    X(RETICLE_SHIFT_Y_AXIS_IN_FLASH, "RETICLE_SHIFT_Y_AXIS_IN_FLASH", PLAIN)                                           \
    /* 434: maintenance (all service) */                                                                               \
    X(ADMIN_PUBLIC_KEY, "ADMIN_PUBLIC_KEY", SERVICE)                                                                   \
    X(GROUP_DIRTY_FLAGS, "GROUP_DIRTY_FLAGS", SERVICE)                                                                 \
    X(GROUP_SAVE_TRIGGER, "GROUP_SAVE_TRIGGER", SERVICE)

// X(member, item name, kind, lookup): 16 ids per item, "PRESET_<slot>_<item name>" for slots 1 to 16.
#define ZAST_PROPERTY_ID_PRESET_FAMILIES(X)                                                                            \
    X(PRESET_TIMESTAMPS, "TIMESTAMP", PLAIN, getPresetTimestampPropertyId)                                             \
    X(PRESET_IDS, "PRESET_ID", PLAIN, getPresetIdPropertyId)                                                           \
    X(PRESET_GAIN_MATRICES, "GAIN_MATRIX", PLAIN, getPresetGainMatrixPropertyId)                                       \
    X(PRESET_ONUC_MATRICES, "ONUC_MATRIX", PLAIN, getPresetOnucMatrixPropertyId)                                       \
    X(PRESET_GSK_TABLES, "GSK_TABLE", SERVICE, getPresetGskTablePropertyId)                                            \
    X(PRESET_GSKS, "GSK", SERVICE, getPresetGskPropertyId)                                                             \
    X(PRESET_GFIDS, "GFID", SERVICE, getPresetGfidPropertyId)                                                          \
    X(PRESET_CINTS, "CINT", SERVICE, getPresetCintPropertyId)                                                          \
    X(PRESET_TINTS, "TINT", SERVICE, getPresetTintPropertyId)                                                          \
    X(PRESET_VOFFS, "VOFF", SERVICE, getPresetVoffPropertyId)                                                          \
    X(PRESET_IFDS, "IFD", SERVICE, getPresetIfdPropertyId)                                                             \
    X(PRESET_NFDS, "NFD", SERVICE, getPresetNfdPropertyId)                                                             \
    X(PRESET_MFDS, "MFD", SERVICE, getPresetMfdPropertyId)                                                             \
    X(PRESET_SNUC_TABLES, "SNUC_TABLE", PLAIN, getPresetSnucTablePropertyId)                                           \
    X(PRESET_SNUC_MATRICES, "SNUC_MATRIX", PLAIN, getPresetSnucMatrixPropertyId)

// X(member, id string pattern, count, kind): the palettes numbered from 1 within each family.
#define ZAST_PROPERTY_ID_PALETTE_FAMILIES(X)                                                                           \
    X(PALETTES_FACTORY_CURRENT, "PALETTE_FACTORY_{}_CURRENT", 14, PLAIN)                                               \
    X(PALETTES_USER_CURRENT, "PALETTE_USER_{}_CURRENT", 2, PLAIN)                                                      \
    X(PALETTES_FACTORY_IN_FLASH, "PALETTE_FACTORY_{}_IN_FLASH", 14, SERVICE)                                           \
    X(PALETTES_USER_IN_FLASH, "PALETTE_USER_{}_IN_FLASH", 2, PLAIN)

namespace core {

namespace detail {
// Declared ahead of the class because the friend declaration inside it uses the qualified name,
// and a qualified name must already be known to the compiler. The full definition can wait until
// after the class, since friendship needs no complete type.
struct PropertyIdListInitializer;
} // namespace detail

// The only creator of property ids. Every member is filled once while the program loads, before the
// static objects of any unit that includes this header, and never changes afterwards.
class PropertyIdList {
public:
    // Sets the array size of each preset family, the loop bound when its ids are created and the
    // limit of the lookups. It also enters the index arithmetic: with 17 slots the 15 families
    // would take 255 ids instead of 240, the lens range would start at 402 instead of 387, and
    // every later index would move by 15. The numbers in the list comments and the texts that
    // mention 16 would have to follow by hand.
    static constexpr std::size_t PRESET_SLOTS_COUNT = 16;
    using PresetPropertyIds = std::array<PropertyId, PRESET_SLOTS_COUNT>;

// The id string and kind are unused in this expansion, but the macro must still accept them,
// because the lists pass three arguments to whatever macro they are given. The members are
// references to const, so users can read an id but not replace it, while the source file fills the
// storage behind them. A reference taken before the creation shows the finished id afterwards; a
// copy taken that early would keep the placeholder PropertyId(0).
#define ZAST_DECLARE_SINGLE_PROPERTY_ID(member, idString, kind) static const PropertyId& member;
    // The macro brings its own semicolon, so none follows the list. All entries of all lists
    // become members of this one class, and of one storage struct in the source file, so a member
    // name has to be a valid identifier and unique across the lists; a duplicate doesn't compile.
    // Declaring the three single runs side by side has no effect on the indices, which come from
    // the order of creation, where the families stand between the runs.
    ZAST_PROPERTY_IDS_BEFORE_PRESETS(ZAST_DECLARE_SINGLE_PROPERTY_ID)
    ZAST_PROPERTY_IDS_BEFORE_PALETTES(ZAST_DECLARE_SINGLE_PROPERTY_ID)
    ZAST_PROPERTY_IDS_AFTER_PALETTES(ZAST_DECLARE_SINGLE_PROPERTY_ID)
#undef ZAST_DECLARE_SINGLE_PROPERTY_ID

    // Element k holds slot k + 1.
#define ZAST_DECLARE_PRESET_FAMILY(member, itemName, kind, lookup) static const PresetPropertyIds& member;
    ZAST_PROPERTY_ID_PRESET_FAMILIES(ZAST_DECLARE_PRESET_FAMILY)
#undef ZAST_DECLARE_PRESET_FAMILY

    // Element k holds number k + 1.
#define ZAST_DECLARE_PALETTE_FAMILY(member, pattern, count, kind) static const std::vector<PropertyId>& member;
    ZAST_PROPERTY_ID_PALETTE_FAMILIES(ZAST_DECLARE_PALETTE_FAMILY)
#undef ZAST_DECLARE_PALETTE_FAMILY

    // Factory and user palettes together.
    static std::uint32_t getPalettesCount();
    // The factory palettes first, then the user palettes; std::out_of_range past both.
    static PropertyId getPaletteCurrentId(std::uint32_t index);
    // Takes the same index as getPaletteCurrentId, so one palette number reaches both the current
    // and the flash id: 0 gives "PALETTE_FACTORY_1_IN_FLASH", 13 the fourteenth factory palette,
    // 14 "PALETTE_USER_1_IN_FLASH", and 16 throws. getPalettesCount adds up the current families,
    // and it bounds this lookup too because both pairs hold 14 and 2. Changing a count in one pair
    // alone would break that match. The kinds aren't uniform over the range: in flash the factory
    // ids are SERVICE and the user ids PLAIN.
    static PropertyId getPaletteInFlashId(std::uint32_t index);

    // The id of preset slot index + 1; std::out_of_range for an index of 16 or more.
#define ZAST_DECLARE_PRESET_LOOKUP(member, itemName, kind, lookup) static PropertyId lookup(std::uint32_t index);
    // Gives each preset family one function, named by the fourth argument of its entry. The index
    // counts from 0 while the id strings count from 1: getPresetGskPropertyId(0) returns
    // "PRESET_1_GSK" and index 15 returns "PRESET_16_GSK". In the registry a family's ids lie side
    // by side. PRESET_GSKS is the sixth family, so its ids start at 147 + 5 * 16 = 227 and end at
    // 242. The lookups go through std::array::at and so check the index; operator[] on the member
    // arrays doesn't. The id is returned by value, so the caller holds its own copy.
    ZAST_PROPERTY_ID_PRESET_FAMILIES(ZAST_DECLARE_PRESET_LOOKUP)
#undef ZAST_DECLARE_PRESET_LOOKUP

private:
    // Gives the initializer, and no other type, access to createPropertyIds. That keeps the
    // creation behind the flag the initializer checks. Called from elsewhere, the function would
    // create each id a second time and overwrite the members with the results, and the registry
    // indices would no longer be sure to match the positions in the lists.
    friend struct detail::PropertyIdListInitializer;

    // Fills the storage by expanding the lists in index order: first run, preset families, second
    // run, palette families, third run. It has no guard of its own and relies on being called
    // once. The call comes from the static initialisation of whichever including unit happens to
    // be first, so whatever it uses must already work then and can't rely on dynamically
    // initialised objects of other units. The storage meets this by being constant-initialised.
    static void createPropertyIds();
};

namespace detail {

// Creates the list on first construction. One object in every unit that includes this header, made before the
// unit's own static objects, so the ids are there whatever order the units are initialised in.
struct PropertyIdListInitializer {
    // Defined in the source file, where the flag it tests lives. That gives the whole program one
    // flag although every including unit has its own object: with three such units, the first
    // constructor creates the ids and the other two find the flag set and do nothing. With a
    // static flag in this header each unit would have its own, and the ids would be created once
    // per unit.
    PropertyIdListInitializer();
};

// static gives every including unit its own object. Within a unit, ordinary static objects are
// initialised in the order of their definitions, so the include has to stand above any that use an
// id while being constructed. A unit that uses ids during its static initialisation must therefore
// include this header, directly or through another one; otherwise it may run before the creation
// and see placeholders and empty palette lists. Static members of templates and inline variables
// aren't bound to this order in the same way, so their initialisers shouldn't count on the ids
// being there.
static const PropertyIdListInitializer propertyIdListInitializer;

} // namespace detail

} // namespace core
