#include "analysis/step_read.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepLib.hxx>
#include <BRep_CurveRepresentation.hxx>
#include <BRep_TEdge.hxx>
#include <BRep_Tool.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <Interface_EntityIterator.hxx>
#include <Interface_Graph.hxx>
#include <Interface_InterfaceModel.hxx>
#include <Interface_ReportEntity.hxx>
#include <Interface_UndefinedContent.hxx>
#include <StepData_UndefinedEntity.hxx>
#include <TCollection_HAsciiString.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Controller.hxx>
#include <StepBasic_ApplicationContext.hxx>
#include <StepBasic_ApplicationContextElement.hxx>
#include <StepBasic_ConversionBasedUnitAndLengthUnit.hxx>
#include <StepBasic_ConversionBasedUnitAndPlaneAngleUnit.hxx>
#include <StepBasic_LengthUnit.hxx>
#include <StepBasic_NamedUnit.hxx>
#include <StepBasic_PlaneAngleUnit.hxx>
#include <StepBasic_SiUnitAndLengthUnit.hxx>
#include <StepBasic_SiUnitAndPlaneAngleUnit.hxx>
#include <StepBasic_UncertaintyMeasureWithUnit.hxx>
#include <StepRepr_RepresentationContext.hxx>
#include <StepRepr_RepresentationRelationship.hxx>
#include <StepShape_ContextDependentShapeRepresentation.hxx>
#include <StepShape_ShapeDefinitionRepresentation.hxx>
#include <StepShape_ShapeRepresentation.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <StepData_StepModel.hxx>
#include <ShapeAlgo.hxx>
#include <ShapeAlgo_AlgoContainer.hxx>
#include <ShapeAlgo_ToolContainer.hxx>
#include <ShapeFix_Face.hxx>
#include <ShapeFix_Shape.hxx>
#include <ShapeFix_Shell.hxx>
#include <ShapeFix_Solid.hxx>
#include <ShapeFix_Wire.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>

#include "analysis/kernel_faults.h"

double mv_now_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

namespace {

// The kernel's STEP parser gives up on a file by sending its reason as a
// fail, "**** ERR StepFile : Undefined Parsing: Line 2: Incorrect syntax:
// unexpected TYPE, expecting STEP    ****" (or " ...  Exception Raised while
// reading Step File ..." when the parser threw), through the process-wide
// messenger. While a thread reads a file, what the parser says is kept here
// for that read's report instead of being printed; null otherwise.
thread_local std::vector<std::string>* t_parserMessages = nullptr;
// A parser that gives up says it once; the bounds keep a flood finite.
constexpr size_t kMaxParserMessages = 8;
constexpr size_t kMaxParserMessageBytes = 2000;

bool is_parser_message(const TCollection_AsciiString& text) {
    const char* c = text.ToCString();
    return std::strstr(c, "ERR StepFile") != nullptr ||
           std::strstr(c, "Exception Raised while reading Step File") != nullptr;
}

// The kernel's messages on standard error, at warnings and above, as the
// kernel's own stream printer writes them; a parser's reason for giving up
// on a file that a thread is reading goes to that read instead.
class KernelMessagePrinter : public Message_Printer {
   public:
    KernelMessagePrinter()
        : toStderr_(new Message_PrinterOStream("cerr", Standard_False, Message_Warning)) {
        SetTraceLevel(Message_Warning);
    }

   protected:
    void send(const TCollection_AsciiString& text, const Message_Gravity gravity) const override {
        std::vector<std::string>* kept = t_parserMessages;
        if (kept != nullptr && is_parser_message(text)) {
            if (kept->size() < kMaxParserMessages)
                kept->emplace_back(text.ToCString(),
                                   std::min<size_t>(size_t(text.Length()), kMaxParserMessageBytes));
            return;
        }
        toStderr_->Send(text, gravity);
    }

   private:
    Handle(Message_PrinterOStream) toStderr_;
};

// The parser's name of what it met or expected, in plain words.
std::string token_words(std::string token) {
    while (!token.empty() && token.front() == ' ') token.erase(0, 1);
    while (!token.empty() && token.back() == ' ') token.pop_back();
    static const std::pair<const char*, const char*> kWords[] = {
        {"STEP", "ISO-10303-21;"},
        {"HEADER", "HEADER;"},
        {"ENDSEC", "ENDSEC;"},
        {"DATA", "DATA;"},
        {"ENDSTEP", "END-ISO-10303-21;"},
        {"SCOPE", "&SCOPE"},
        {"ENDSCOPE", "ENDSCOPE"},
        {"ENTITY", "an instance name (#1 =)"},
        {"TYPE", "a word"},
        {"IDENT", "a reference (#1)"},
        {"QUID", "a value"},
        {"INTEGER", "an integer"},
        {"FLOAT", "a real number"},
        {"TEXT", "a text"},
        {"NONDEF", "$"},
        {"ENUM", "an enumeration"},
        {"HEXA", "a binary value"},
        {"end of file", "the end of the file"},
        {"\"end of file\"", "the end of the file"},
        {"end of input", "the end of the file"},
        {"$end", "the end of the file"},
    };
    for (const auto& w : kWords)
        if (token == w.first) return w.second;
    return token;  // a sign, as the parser quotes it: ','
}

// "A or B or C" in plain words: "A, B or C".
std::string expected_words(const std::string& list) {
    std::vector<std::string> items;
    for (size_t from = 0;;) {
        const size_t at = list.find(" or ", from);
        items.push_back(token_words(list.substr(from, at == std::string::npos ? at : at - from)));
        if (at == std::string::npos) break;
        from = at + 4;
    }
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return out;
}

// A syntax error as the parser words it ("Undefined Parsing: Line 2:
// Incorrect syntax: unexpected TYPE, expecting STEP"): the line, what it met
// and what it expected, in plain words. The parser counts lines from 2 (its
// line counter starts at 1 and it adds 1), so its line N is the file's line
// N - 1. False when the text is worded otherwise.
struct ParseError {
    long line = 0;
    std::string met;     // "a word", "the end of the file"
    std::string wanted;  // "ISO-10303-21;", "')' or ','"; empty when not said
    bool atEnd() const { return met == "the end of the file"; }
};
bool parse_error_of(const std::string& text, ParseError& e) {
    const size_t at = text.find("Line ");
    const size_t unexpected = text.find("unexpected ");
    if (at == std::string::npos || unexpected == std::string::npos) return false;
    e.line = std::strtol(text.c_str() + at + 5, nullptr, 10) - 1;
    if (e.line < 1) return false;
    const size_t expecting = text.find(", expecting ", unexpected);
    const std::string met = text.substr(
        unexpected + 11,
        expecting == std::string::npos ? std::string::npos : expecting - unexpected - 11);
    e.met = met == "QUID" ? "a value or a stray character" : token_words(met);
    e.wanted = expecting == std::string::npos ? std::string()
                                              : expected_words(text.substr(expecting + 12));
    return true;
}

// A record the parser could not read, as it said so, in plain words: "line
// 794: the parser met a reference (#1) where it expected ENDSEC; or an
// instance name (#1 =)" (a healed copy's lines are not the file's). The
// parser's own words when they are worded otherwise.
std::string unparsed_record(const std::string& text, bool healedCopy) {
    ParseError e;
    if (!parse_error_of(text, e)) return text;
    return "line " + std::to_string(e.line) + (healedCopy ? " of the healed copy" : "") +
           ": the parser met " + e.met +
           (e.wanted.empty() ? std::string(" there") : " where it expected " + e.wanted);
}

// Why the parser gave up on the file, from what it said, in plain words:
// "the file cannot be parsed at line 1: the parser met a word where it
// expected ISO-10303-21;". Empty when it said nothing.
std::string parser_reason(const std::vector<std::string>& said, bool healedCopy) {
    if (said.empty()) return std::string();
    std::string text = said.back();
    const std::string file = healedCopy ? "the healed copy" : "the file";
    const size_t exception = text.find("Exception Raised while reading Step File");
    if (exception != std::string::npos) {
        const size_t line = text.find('\n', exception);
        std::string what = line == std::string::npos ? std::string() : text.substr(line + 1);
        while (!what.empty() && (what.back() == '.' || what.back() == ' ' || what.back() == '\n'))
            what.pop_back();
        return "the parser stopped on " + file + " with an exception" +
               (what.empty() ? std::string() : " (" + what + ")");
    }
    const size_t lead = text.find("ERR StepFile : ");
    if (lead != std::string::npos) text.erase(0, lead + 15);
    while (!text.empty() && (text.back() == '*' || text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    ParseError e;
    if (!parse_error_of(text, e)) return "the parser stopped on " + file + ": " + text;
    if (e.atEnd())
        return file + " ends at line " + std::to_string(e.line) + " before its text is complete" +
               (e.wanted.empty() ? std::string() : " (the parser expected " + e.wanted + " there)") +
               "; it may have been cut off";
    return file + " cannot be parsed at line " + std::to_string(e.line) + ": the parser met " +
           e.met + (e.wanted.empty() ? std::string(" there") : " where it expected " + e.wanted);
}

}  // namespace

void mv_route_kernel_messages() {
    static const bool routed = [] {
        const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
        Message_SequenceOfPrinters& printers = messenger->ChangePrinters();
        for (Standard_Integer i = printers.Length(); i >= 1; --i) {
            if (!Handle(Message_PrinterOStream)::DownCast(printers.Value(i)).IsNull())
                printers.Remove(i);
        }
        messenger->AddPrinter(new KernelMessagePrinter);
        return true;
    }();
    (void)routed;
}

namespace {

// The translator heals every transferred shape with ShapeFix_Shape. Two of
// its fixes compare every wire of a face with every other one and rebuild
// the face once per wire: quadratic in the face's wires. On a plate with
// 1600 holes the transfer took 13 s with them and 1.5 s without. From this
// many wires on one face the two are left out for that face alone; every
// other face is healed exactly as the kernel heals it by default. With the
// two fixes a plate with 64 holes still heals in 0.05 s. All generated parts
// and the shared real parts (at most 87 wires on one face) come out of the
// transfer unchanged by it. Crossing wires on such a face are no longer
// repaired there, and the analysis reads them as they are written.
constexpr int kHealManyWires = 64;

int wire_count(const TopoDS_Face& face) {
    int n = 0;
    if (face.IsNull()) return n;
    for (TopoDS_Iterator it(face, Standard_False); it.More(); it.Next())
        if (it.Value().ShapeType() == TopAbs_WIRE) ++n;
    return n;
}

// Whether the edge holds a curve of its own on the face's surface.
bool has_stored_pcurve(const TopoDS_Edge& edge, const TopoDS_Face& face) {
    TopLoc_Location faceLoc;
    const Handle(Geom_Surface)& surface = BRep_Tool::Surface(face, faceLoc);
    const TopLoc_Location loc = faceLoc.Predivided(edge.Location());
    const Handle(BRep_TEdge) tedge = Handle(BRep_TEdge)::DownCast(edge.TShape());
    if (tedge.IsNull()) return false;
    for (BRep_ListIteratorOfListOfCurveRepresentation it(tedge->Curves()); it.More(); it.Next())
        if (it.Value()->IsCurveOnSurface(surface, loc)) return true;
    return false;
}

// Whether the edge's own curve leaves the plane by more than its tolerance.
bool leaves_plane(const TopoDS_Edge& edge, const gp_Pln& plane) {
    BRepAdaptor_Curve curve(edge);
    const double tol = std::max(BRep_Tool::Tolerance(edge), 1e-7);
    const double f = curve.FirstParameter(), l = curve.LastParameter();
    if (!(std::isfinite(f) && std::isfinite(l))) return false;
    constexpr int kSamples = 8;
    for (int i = 0; i <= kSamples; ++i)
        if (plane.Distance(curve.Value(f + (l - f) * i / kSamples)) > tol) return true;
    return false;
}

// The wire tool of the face tool below. ShapeFix_Face::Perform hands its
// context to the wire tool before it fixes anything on the face it holds:
// the one point per face at which the face is known and both modes can
// still be chosen. The other modes keep their defaults.
class PerFaceWireFix : public ShapeFix_Wire {
   public:
    explicit PerFaceWireFix(ShapeFix_Face* owner) : owner_(owner) {}
    void SetContext(const Handle(ShapeBuild_ReShape)& context) override {
        ShapeFix_Wire::SetContext(context);
        mv_keep_offplane_projections(owner_->Face());
        const bool many = wire_count(owner_->Face()) >= kHealManyWires;
        FixNonAdjacentIntersectingEdgesMode() = many ? 0 : -1;
        owner_->FixIntersectingWiresMode() = many ? 0 : -1;
    }

   private:
    ShapeFix_Face* owner_;  // owns this tool
};

// ShapeFix_Shape with the tool chain solid, shell, face and wire, where the
// face's wire tool is the one above.
class PerFaceFace : public ShapeFix_Face {
   public:
    PerFaceFace() { myFixWire = new PerFaceWireFix(this); }
};
class PerFaceShell : public ShapeFix_Shell {
   public:
    PerFaceShell() { myFixFace = new PerFaceFace; }
};
class PerFaceSolid : public ShapeFix_Solid {
   public:
    PerFaceSolid() { myFixShell = new PerFaceShell; }
};
class PerFaceShapeFix : public ShapeFix_Shape {
   public:
    PerFaceShapeFix() { myFixSolid = new PerFaceSolid; }
};

// The kernel's translator takes its ShapeFix_Shape from this container and
// sets it up and runs it as it always does.
class StepHealingTools : public ShapeAlgo_ToolContainer {
   public:
    Handle(ShapeFix_Shape) FixShape() const override { return new PerFaceShapeFix; }
};

// Installs the container; the kernel keeps it for the process. Set again
// before every read, so whatever else replaced it in between is undone.
void install_step_healing() {
    static const Handle(ShapeAlgo_ToolContainer) tools = new StepHealingTools;
    const Handle(ShapeAlgo_AlgoContainer)& algos = ShapeAlgo::AlgoContainer();
    if (!algos.IsNull() && algos->ToolContainer() != tools) algos->SetToolContainer(tools);
}

// What the reader could not read: a record it could not parse, a reference
// that resolves nowhere (reported in the model's global check), an entity
// whose parameters it could not read (a reference to an entity of the wrong
// type, an unset enumeration; kept as an error entity). The kernel's
// transfer builds what it can of the rest and heals it: where the shape
// needed what was lost, a shape with faces or edges missing, boxes of
// 1e100, parts three times their size. No sound export of the makers'
// parts nor any generated part loses an entity that its shape needs;
// entities of a type the reader does not know are no errors and do not
// count.
//
// Two faults of an entity's parameters change nothing the kernel builds,
// and makers' exports have them by the thousand: a text (a name, a
// description, an id) left unset ("$") or not written as a string, which
// the reader leaves empty and reads the rest of the entity as written; and
// a derived attribute (see kDerivedAttributes), which holds no value to
// read.
struct ModelFault {
    enum Kind { Unparsed, Unresolved, Unreadable } kind;
    Standard_Integer entity;  // the entity the fault is in; 0 when not known
    std::string text;
    // Unreadable only: every parameter the reader could not read is a text
    // or a derived attribute, and at least one is a text.
    bool textsOnly = false;
    bool derivedOnly = false;  // every one is a derived attribute
};

// "*" is the exchange format's mark for an attribute that a subtype
// redeclares as derived: it holds no value. The kernel's reader reads each
// attribute its own records mark as derived (an oriented edge's vertices,
// an oriented face's bounds, an SI unit's dimensions) without a fail, and
// takes a "*" anywhere else as a fail, or, in a measure value, as 0 without
// one: there "*" stands where the shape's records hold a value (a radius, a
// point, a sense, a reference). One attribute the reader reads as a value
// where makers write "*": the dimensions of the NAMED_UNIT member of a
// conversion-based unit, as a widely used CAD system writes every degree
// unit, (CONVERSION_BASED_UNIT('DEGREE',#936)NAMED_UNIT(*)PLANE_ANGLE_UNIT());
// the schema derives a unit's dimensions, and the kernel takes the unit from
// its conversion factor.
struct DerivedAttribute {
    const char* member;  // the record, or member of a complex instance, that holds it
    int parameter;       // its place in that record, from 1
    const char* name;    // as the reader names it in a fail
};
const DerivedAttribute kDerivedAttributes[] = {{"NAMED_UNIT", 1, "dimensions"}};

// The parameter a reader's fail names ("Parameter n0.3 (name) ..."): its
// number and name. False when the fail names none.
bool failed_parameter(const char* fail, int& k, std::string& name) {
    const char* at = std::strstr(fail, "Parameter n0.");
    if (at == nullptr) return false;
    char* end = nullptr;
    const long number = std::strtol(at + 13, &end, 10);
    if (end == at + 13 || number < 1 || number > 1000000 || end[0] != ' ' || end[1] != '(')
        return false;
    const char* close = std::strchr(end + 2, ')');
    if (close == nullptr) return false;
    k = static_cast<int>(number);
    name.assign(end + 2, static_cast<size_t>(close - (end + 2)));
    return true;
}

// Whether the reader's fail is at an attribute the schema derives, which
// the file writes "*": a member of the record of kDerivedAttributes's type
// holds "*" at the attribute's place, and the fail names that attribute.
bool fail_at_derived_attribute(Handle(StepData_UndefinedEntity) record, const char* fail) {
    int k = 0;
    std::string name;
    if (record.IsNull() || !failed_parameter(fail, k, name)) return false;
    // A complex entity lists a few members; the bound keeps a damaged chain finite.
    for (int member = 0; member < 64 && !record.IsNull(); ++member) {
        const Handle(Interface_UndefinedContent) content = record->UndefinedContent();
        const char* type = record->StepType();
        for (const DerivedAttribute& d : kDerivedAttributes) {
            if (k != d.parameter || name != d.name || type == nullptr ||
                std::strcmp(type, d.member) != 0)
                continue;
            if (!content.IsNull() && k <= content->NbParams() &&
                content->ParamType(k) == Interface_ParamMisc && !content->IsParamEntity(k) &&
                !content->ParamValue(k).IsNull() && content->ParamValue(k)->String() == "*")
                return true;
        }
        if (!record->IsComplex()) break;
        record = record->Next();
    }
    return false;
}

// Sorts the fails of an error entity's check into texts, derived attributes
// and the rest.
void classify_unreadable(const Handle(Interface_ReportEntity)& report, ModelFault& fault) {
    if (report.IsNull() || report->Check().IsNull() || report->Check()->NbFails() < 1) return;
    const Handle(Interface_Check)& check = report->Check();
    const Handle(StepData_UndefinedEntity) record =
        Handle(StepData_UndefinedEntity)::DownCast(report->Content());
    int texts = 0, derived = 0;
    for (Standard_Integer i = 1; i <= check->NbFails(); ++i) {
        const char* fail = check->CFail(i);
        int k = 0;
        std::string name;
        if (failed_parameter(fail, k, name) && std::strstr(fail, "not a quoted String") != nullptr) {
            ++texts;
            continue;
        }
        if (fail_at_derived_attribute(record, fail)) {
            ++derived;
            continue;
        }
        return;  // a parameter that may carry the shape
    }
    fault.textsOnly = texts >= 1;
    fault.derivedOnly = texts == 0 && derived >= 1;
}

// The reference the file wrote, where the prepared copy renamed one that
// lay beyond the kernel's range: "(Id.#445)" reads "(Id.#18446744073709551615)".
std::string as_written(std::string fail, const MvStepHeal& heal) {
    for (const auto& renamed : heal.renamedReferences) {
        const std::string name = "#" + std::to_string(renamed.first);
        for (size_t at = fail.find(name); at != std::string::npos; at = fail.find(name, at)) {
            const size_t end = at + name.size();
            if (end < fail.size() && fail[end] >= '0' && fail[end] <= '9') {
                at = end;
                continue;
            }
            fail.replace(at, name.size(), renamed.second);
            at += renamed.second.size();
        }
    }
    return fail;
}

std::vector<ModelFault> model_faults(const Handle(Interface_InterfaceModel)& model,
                                     const MvStepHeal& heal) {
    std::vector<ModelFault> out;
    if (model.IsNull()) return out;
    const Handle(StepData_StepModel) stepModel = Handle(StepData_StepModel)::DownCast(model);
    std::unordered_map<Standard_Integer, Standard_Integer> byLabel;  // made when needed
    auto number_of = [&](Standard_Integer label) -> Standard_Integer {
        if (stepModel.IsNull()) return 0;
        if (byLabel.empty())
            for (Standard_Integer k = 1; k <= model->NbEntities(); ++k)
                byLabel.emplace(stepModel->IdentLabel(model->Value(k)), k);
        const auto it = byLabel.find(label);
        return it == byLabel.end() ? 0 : it->second;
    };
    const Handle(Interface_Check) global = model->GlobalCheck();
    if (!global.IsNull()) {
        for (Standard_Integer i = 1; i <= global->NbFails(); ++i) {
            const std::string fail = global->CFail(i);
            if (fail.rfind("Unresolved Reference", 0) == 0) {
                // "Unresolved Reference, Ent.Id.#12 Param.n0 3 (Id.#99)": the
                // entity whose parameter names nothing.
                Standard_Integer entity = 0;
                const size_t at = fail.find("Ent.Id.#");
                if (at != std::string::npos) entity = number_of(std::atoi(fail.c_str() + at + 8));
                out.push_back({ModelFault::Unresolved, entity, as_written(fail, heal)});
            } else if (fail.find("Incorrect syntax") != std::string::npos ||
                       fail.rfind("Undefined Parsing", 0) == 0) {
                out.push_back({ModelFault::Unparsed, 0, unparsed_record(fail, heal.status == "IMPORT_HEALED")});
            }
        }
    }
    for (Standard_Integer i = 1; i <= model->NbEntities(); ++i) {
        if (!model->IsErrorEntity(i)) continue;
        std::string text;
        if (!stepModel.IsNull()) text = "#" + std::to_string(stepModel->IdentLabel(model->Value(i)));
        const Handle(Interface_ReportEntity) report = model->ReportEntity(i);
        if (!report.IsNull() && !report->Check().IsNull() && report->Check()->NbFails() >= 1)
            text += (text.empty() ? "" : ": ") + std::string(report->Check()->CFail(1));
        ModelFault fault{ModelFault::Unreadable, i, text};
        classify_unreadable(report, fault);
        out.push_back(std::move(fault));
    }
    // A measure value written "*" the reader took as 0 without a fail. An
    // error entity is judged by its fails already.
    for (const auto& starred : heal.starredMeasures) {
        const Standard_Integer num = number_of(starred.first);
        if (num < 1 || model->IsErrorEntity(num)) continue;
        out.push_back({ModelFault::Unreadable, num,
                       "#" + std::to_string(starred.first) + ": the value of " + starred.second +
                           " is written * where a number belongs"});
    }
    return out;
}

bool is_kind(const Handle(Standard_Transient)& ent, const Handle(Standard_Type)& type) {
    return !ent.IsNull() && ent->IsKind(type);
}

// A unit of a representation context that the shape's numbers are not
// written in: every named unit but those of length and plane angle.
bool unit_shape_does_not_use(const Handle(Standard_Transient)& ent) {
    if (!is_kind(ent, STANDARD_TYPE(StepBasic_NamedUnit))) return false;
    return !(is_kind(ent, STANDARD_TYPE(StepBasic_LengthUnit)) ||
             is_kind(ent, STANDARD_TYPE(StepBasic_SiUnitAndLengthUnit)) ||
             is_kind(ent, STANDARD_TYPE(StepBasic_ConversionBasedUnitAndLengthUnit)) ||
             is_kind(ent, STANDARD_TYPE(StepBasic_PlaneAngleUnit)) ||
             is_kind(ent, STANDARD_TYPE(StepBasic_SiUnitAndPlaneAngleUnit)) ||
             is_kind(ent, STANDARD_TYPE(StepBasic_ConversionBasedUnitAndPlaneAngleUnit)));
}

// The entities the part's shape is made of, by model number: everything
// reached from the shape representations, the relationships that place
// them and the definitions that tie them to their products (geometry,
// topology, placements, the product structure the transfer walks), where a
// representation context passes on only its length and plane-angle units.
// Presentation, styles, colours, layers, other units and properties name
// these entities but are not reached from them; nor are the application
// contexts the product records name (the application, its protocol): the
// transfer builds the same shape without them. An explicit work list: each
// entity is visited once.
std::vector<char> shape_needs(const Interface_Graph& graph,
                              const Handle(Interface_InterfaceModel)& model) {
    const Standard_Integer n = model->NbEntities();
    std::vector<char> needed(static_cast<size_t>(n) + 1, 0);
    std::vector<Standard_Integer> work;
    auto reach = [&](Standard_Integer num) {
        if (num < 1 || num > n || needed[num]) return;
        needed[num] = 1;
        work.push_back(num);
    };
    for (Standard_Integer i = 1; i <= n; ++i) {
        const Handle(Standard_Transient)& ent = model->Value(i);
        if (is_kind(ent, STANDARD_TYPE(StepShape_ShapeRepresentation)) ||
            is_kind(ent, STANDARD_TYPE(StepRepr_RepresentationRelationship)) ||
            is_kind(ent, STANDARD_TYPE(StepShape_ShapeDefinitionRepresentation)) ||
            is_kind(ent, STANDARD_TYPE(StepShape_ContextDependentShapeRepresentation)))
            reach(i);
    }
    while (!work.empty()) {
        const Standard_Integer num = work.back();
        work.pop_back();
        const Handle(Standard_Transient)& ent = model->Value(num);
        const bool context = is_kind(ent, STANDARD_TYPE(StepRepr_RepresentationContext));
        for (Interface_EntityIterator it = graph.Shareds(ent); it.More(); it.Next()) {
            const Handle(Standard_Transient)& shared = it.Value();
            if (is_kind(shared, STANDARD_TYPE(StepBasic_ApplicationContextElement)) ||
                is_kind(shared, STANDARD_TYPE(StepBasic_ApplicationContext)))
                continue;
            if (context && (unit_shape_does_not_use(shared) ||
                            is_kind(shared, STANDARD_TYPE(StepBasic_UncertaintyMeasureWithUnit))))
                continue;
            reach(model->Number(shared));
        }
    }
    return needed;
}

struct FaultKind {
    FaultKind(const char* one, const char* many) : what(one), whats(many) {}
    const char* what;  // singular, plural
    const char* whats;
    size_t count = 0;
    std::string first;
    void add(const std::string& text) {
        if (count++ == 0) first = text;
    }
    std::string said() const {
        return std::to_string(count) + " " + (count == 1 ? what : whats) + " (" +
               (count == 1 ? "" : "the first: ") + first + ")";
    }
};

// Judges the reader's model of the file: returns why the file cannot be
// transferred (empty when it can), and adds to `notes` what was left out
// because the shape does not use it.
std::string judge_model(STEPControl_Reader& reader, MvStepHeal& heal) {
    const Handle(Interface_InterfaceModel) model = reader.Model();
    const std::vector<ModelFault> faults = model_faults(model, heal);
    if (faults.empty()) return std::string();
    // What the shape needs is walked only for a fault that is neither an
    // unset text nor a derived attribute.
    std::vector<char> needed;
    FaultKind unparsed{"record it could not parse", "records it could not parse"};
    FaultKind unresolved{"reference that resolves nowhere", "references that resolve nowhere"};
    FaultKind wrong{"entity whose parameters it could not read",
                    "entities whose parameters it could not read"};
    FaultKind leftOut{"entity", "entities"};
    FaultKind unnamed{"entity", "entities"};
    std::vector<char> counted;  // left-out entities already counted
    for (const ModelFault& f : faults) {
        // An unset name or a derived attribute is read around wherever it is.
        if (f.derivedOnly) continue;
        if (f.textsOnly) {
            unnamed.add(f.text);
            continue;
        }
        if (needed.empty()) {
            needed = shape_needs(reader.WS()->Graph(), model);
            counted.assign(needed.size(), 0);
        }
        // A record that could not be parsed may have been anything.
        const bool need = f.entity == 0 || needed[f.entity];
        if (need) {
            (f.kind == ModelFault::Unparsed     ? unparsed
             : f.kind == ModelFault::Unresolved ? unresolved
                                                : wrong)
                .add(f.text);
        } else if (!counted[f.entity]) {
            counted[f.entity] = 1;
            leftOut.add(f.text);
        }
    }
    std::string why;
    for (const FaultKind* k : {&unparsed, &unresolved, &wrong}) {
        if (k->count == 0) continue;
        why += why.empty() ? "the STEP reader could not read the file whole: " : ", ";
        why += k->said();
    }
    if (!why.empty()) return why + "; transfer was not started";
    if (leftOut.count >= 1)
        heal.notes.push_back("the STEP reader could not read " + leftOut.said() +
                             " that the part's shape does not use, and left " +
                             (leftOut.count == 1 ? "it" : "them") + " out");
    if (unnamed.count >= 1)
        heal.notes.push_back("the STEP reader read " + unnamed.said() +
                             " without the name or description the file leaves unset or does "
                             "not write as text");
    return std::string();
}

struct FileKey {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};

    bool operator==(const FileKey& o) const {
        return path == o.path && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

bool file_key(const char* path, FileKey& key) {
    struct stat st {};
    if (path == nullptr || *path == '\0' || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    key.path = path;
    key.dev = st.st_dev;
    key.ino = st.st_ino;
    key.size = st.st_size;
    key.mtime = st.st_mtim;
    return true;
}

struct CachedRead {
    FileKey key;
    MvStepRead read;  // owns the healed copy
};

// The reads of the calling thread's scope; null outside any scope. A report
// runs on one thread, so its scope is that thread's: reports on other
// threads read the same file for themselves and never share a shape (the
// analysis writes its mesh into the shape).
thread_local std::vector<CachedRead>* t_reads = nullptr;

// The kernel's STEP reader and translator are not safe to run on several
// threads at once. The transfer takes the file's length and angle units from
// process-wide factors (StepData_GlobalFactors, "a global static object"),
// which each transfer sets for its own file and the geometry translation
// reads while it builds the shape; the interface libraries of the STEP
// protocol (Interface_GeneralLib, Interface_ReaderLib and their kind, built
// from LibCtl_Library.gxx) remember the last protocol asked for in static
// handles that every reader writes unguarded; the controller's one-time set-up
// (STEPControl_Controller::Init, "xstep.cascade.unit" among the
// Interface_Static parameters) and the healing container (ShapeAlgo's) are
// process-wide too. So one read and transfer runs at a time; the text
// preparation before it and everything done with the shape after it run in
// parallel.
std::mutex g_kernelRead;

MvStepRead read_uncached(const char* path) {
    MvStepRead out;
    out.heal = mv_prepare_step(path);
    if (out.heal.status == "IMPORT_FAILED") {
        out.result = MvStepReadResult::PrepareFailed;
        return out;
    }
    // Locked outside the guard: a fault inside jumps back to the guard,
    // which returns, and the lock is released as usual. What the parser says
    // is kept from the guard's start to its end, so that a fault leaves no
    // pointer behind.
    std::unique_lock<std::mutex> serial(g_kernelRead);
    std::vector<std::string> parserMessages;
    t_parserMessages = &parserMessages;
    const MvKernelFault fault = mv_guard_kernel([&] {
        STEPControl_Controller::Init();
        install_step_healing();
        Interface_Static::SetCVal("xstep.cascade.unit", "MM");
        out.reader = std::make_shared<STEPControl_Reader>();
        if (out.reader->ReadFile(out.heal.path.c_str()) != IFSelect_RetDone) {
            out.result = MvStepReadResult::ReadFailed;
            out.parserReason = parser_reason(parserMessages, out.heal.status == "IMPORT_HEALED");
            return;
        }
        out.rejected = judge_model(*out.reader, out.heal);
        if (!out.rejected.empty() || out.reader->TransferRoots(Message_ProgressRange()) < 1) {
            out.result = MvStepReadResult::ReadFailed;
            return;
        }
        out.rejected = mv_transfer_failures(*out.reader);
        if (!out.rejected.empty()) {
            out.result = MvStepReadResult::ReadFailed;
            return;
        }
        out.shape = out.reader->OneShape();
        out.result = out.shape.IsNull() ? MvStepReadResult::EmptyShape : MvStepReadResult::Ok;
    });
    t_parserMessages = nullptr;
    serial.unlock();
    if (fault.happened) {
        // Nothing of an interrupted transfer is trusted.
        out.result = MvStepReadResult::ReadFailed;
        out.shape.Nullify();
        out.fault = fault.kind;
    }
    return out;
}

MvStepRead shared_copy(const MvStepRead& r) {
    MvStepRead out;
    out.heal = mv_heal_view(r.heal);
    out.result = r.result;
    out.reader = r.reader;
    out.shape = r.shape;
    out.fault = r.fault;
    out.rejected = r.rejected;
    out.parserReason = r.parserReason;
    out.analysis = r.analysis;
    return out;
}

}  // namespace

// A plane face's edge without a curve on the plane gets one projected from
// its 3-D curve whenever the kernel asks for it, and the projection is not
// kept. Where the 3-D curve lies off the plane (a damaged file) the healing
// cannot add one either, and the face classifier asked again for every point
// it classified: seconds per face. Such an edge keeps the projection the
// kernel would compute each time. An edge on its plane is left to the
// healing, as before.
void mv_keep_offplane_projections(const TopoDS_Face& face) {
    if (face.IsNull()) return;
    BRepAdaptor_Surface surface(face, Standard_False);
    if (surface.GetType() != GeomAbs_Plane) return;
    const gp_Pln plane = surface.Plane();
    for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
        if (BRep_Tool::Degenerated(edge) || !BRep_Tool::IsGeometric(edge)) continue;
        if (has_stored_pcurve(edge, face) || !leaves_plane(edge, plane)) continue;
        BRepLib::BuildPCurveForEdgeOnPlane(edge, face);
    }
}

MvStepHeal mv_heal_view(const MvStepHeal& heal) {
    MvStepHeal view;
    view.path = heal.path;
    view.ownsTemp = false;
    view.status = heal.status;
    view.representation = heal.representation;
    view.notes = heal.notes;
    view.renamedReferences = heal.renamedReferences;
    view.starredMeasures = heal.starredMeasures;
    return view;
}

std::string mv_transfer_failures(STEPControl_Reader& reader) {
    const Handle(XSControl_TransferReader)& transfer = reader.WS()->TransferReader();
    if (transfer.IsNull() || transfer->TransientProcess().IsNull()) return std::string();
    const Handle(StepData_StepModel) stepModel =
        Handle(StepData_StepModel)::DownCast(reader.Model());
    const Interface_CheckIterator list = transfer->TransientProcess()->CheckList(Standard_True);
    size_t count = 0;
    std::string first;
    // The list holds the entity whose translation failed before the
    // entities around it that were therefore not translated: the first is
    // the cause.
    for (list.Start(); list.More(); list.Next()) {
        const Handle(Interface_Check)& check = list.Value();
        if (check.IsNull() || check->NbFails() < 1) continue;
        if (count++ > 0) continue;
        Handle(Standard_Transient) ent = check->Entity();
        const Standard_Integer num = list.Number();
        if (ent.IsNull() && !stepModel.IsNull() && num >= 1 && num <= stepModel->NbEntities())
            ent = stepModel->Value(num);
        const Standard_Integer label =
            ent.IsNull() || stepModel.IsNull() ? 0 : stepModel->IdentLabel(ent);
        first = (label > 0 ? "#" + std::to_string(label) + ": " : std::string()) + check->CFail(1);
    }
    if (count == 0) return std::string();
    return "the STEP transfer could not translate " + std::to_string(count) +
           (count == 1 ? " entity (" : " entities (the first: ") + first +
           "); the part is not read whole";
}

MvStepReadScope::MvStepReadScope() {
    if (t_reads == nullptr) {
        t_reads = new std::vector<CachedRead>();
        owner_ = true;
    }
}

MvStepReadScope::~MvStepReadScope() {
    if (owner_) {
        delete t_reads;  // removes the healed copies
        t_reads = nullptr;
    }
}

MvStepRead mv_read_step(const char* path) {
    mv_route_kernel_messages();
    FileKey key;
    if (t_reads == nullptr || !file_key(path, key)) return read_uncached(path);
    for (const CachedRead& c : *t_reads)
        if (c.key == key) return shared_copy(c.read);
    CachedRead entry;
    entry.key = std::move(key);
    entry.read = read_uncached(path);
    entry.read.analysis = std::make_shared<MvSharedAnalysis>();
    t_reads->push_back(std::move(entry));
    return shared_copy(t_reads->back().read);
}
