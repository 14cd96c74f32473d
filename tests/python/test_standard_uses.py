"""Ordinary uses of every class, method and enumeration of the module end in a result or a Python exception, never
in a crash: pickling with every protocol and copying, methods called unbound with a self of another kind, and text
that is not UTF-8 in what a value hands to Python.

The cases come from the module's own classes and their members, and each runs in a child interpreter, so that a
crash fails the case instead of the run. A class needs an entry in SAMPLES only where its objects take arguments to
make; without one its cases use an object made by __new__ alone."""

import ast
import pathlib
import re
import tempfile
import types

import pytest

import zastpy
from child_interpreter import run_child

CLASSES = {name: cls for name, cls in vars(zastpy).items() if isinstance(cls, type)}
ENUMERATIONS = {name: cls for name, cls in CLASSES.items() if "__entries" in vars(cls)}
VALUE_CLASSES = {name: cls for name, cls in CLASSES.items() if name not in ENUMERATIONS}

# Objects of each class as the child makes them: constructed, or restored where the class has no constructor.
SAMPLES = {
    "PresetId": ["PresetId(Lens.KOR_35, LensVariant.A, PresetVersion.PRESET_VERSION_WITH_SNUC, Range.R2)"],
    "SnucTable": ["SnucTable([(1.0, 2.0), (3.5, -4.0)])"],
    "PixelCoordinates": ["PixelCoordinates(2, 3)"],
    "Image": ["restored(Image, (list(range(6)), 3, 2, 1234, 'sensor', 'serial', [1, 2, 3], 30.0, True, False, 20.5,"
              " 21.5, 40.0))"],
    "ImageData": ["restored(ImageData, (ImageDataType.POST_IGC, [1, 2, 3, 4, 5, 6], 3, 2))"],
    "Palette": ["Palette('iron', [[i, 255 - i, i // 2] for i in range(256)])"],
    "DeadPixel": ["with_replacement(DeadPixel(2, 3), PixelCoordinates(1, 3))"],
    "DeadPixels": ["inserted(DeadPixels(), with_replacement(DeadPixel(2, 3), PixelCoordinates(1, 3)))",
                   "restored(DeadPixels, ([DeadPixel(1280, 1024)], 1280, 1024))"],
    "gigeDevice": ["restored(gigeDevice, (2, '00:11:22:33:44:55', None, '255.255.255.0', '10.0.0.2', 'SER-1', 'id-1',"
                   " True))"],
    "CoreManager": ["CoreManager()"],
}

PRELUDE = f"SAMPLES = {SAMPLES!r}\n" + """
def restored(cls, state):
    obj = cls.__new__(cls)
    obj.__setstate__(state)
    return obj

def with_replacement(pixel, replacement):
    pixel.addReplacement(replacement)
    return pixel

def inserted(pixels, pixel):
    pixels.insertDeadPixel(pixel)
    return pixels

def is_enumeration(cls):
    return "__entries" in vars(cls)

def samples(name):
    cls = getattr(zastpy, name)
    if is_enumeration(cls):
        return list(cls.__members__.values())
    return [eval(each) for each in SAMPLES.get(name, [name + ".__new__(" + name + ")"])]

def sample(name):
    return samples(name)[0]

def canonical(value):
    # Values compare by their states; the value classes compare by identity.
    if isinstance(value, (list, tuple)):
        return type(value)(canonical(each) for each in value)
    cls = type(value)
    if cls.__module__ == "zastpy" and not is_enumeration(cls) and "__getstate__" in vars(cls):
        return cls.__name__, canonical(value.__getstate__())
    return value

def pickled(protocol):
    return lambda obj: pickle.loads(pickle.dumps(obj, protocol))

WAYS = {**{f"protocol {protocol}": pickled(protocol) for protocol in range(6)},
        "copy": copy.copy, "deepcopy": copy.deepcopy}
"""


# ---- Pickling and copying


@pytest.mark.parametrize("name", list(CLASSES))
def test_pickling_and_copying_round_trip_or_raise_naming_the_class(tmp_path, name):
    run_child(tmp_path, PRELUDE, f"name = {name!r}\n", """
        cls = getattr(zastpy, name)
        picklable = "__getstate__" in vars(cls)
        for obj in samples(name):
            for way, copied in WAYS.items():
                try:
                    result = copied(obj)
                except (TypeError, pickle.PicklingError) as error:
                    if picklable or name not in str(error):
                        sys.exit(f"{way} of {obj!r}: {error!r}")
                    continue
                if not picklable or type(result) is not cls or canonical(result) != canonical(obj):
                    sys.exit(f"{way} of {obj!r} gave {result!r}")
        # An object never initialised keeps refusing.
        if picklable:
            blank = cls.__new__(cls)
            for way, copied in WAYS.items():
                try:
                    copied(blank)
                except TypeError as error:
                    if str(error) != name + " object is not initialised":
                        sys.exit(f"{way}: {error!r}")
                else:
                    sys.exit(f"{way} took an object never initialised")
        """)


# ---- Methods called unbound with a foreign self

# Argument values by the type that pybind11 names in a signature, besides the module's classes and enumerations.
ARGUMENTS = {
    "int": "1", "float": "1.0", "bool": "True", "str": "'STATUS'", "object": "1", "tuple": "()",
    "os.PathLike": "'unused.mab'", "List[Tuple[float, float]]": "[(1.0, 2.0)]",
    "List[List[int[3]][256]]": "[[0, 0, 0]] * 256",
}
SIGNATURE = re.compile(r"^(?:\d+\. )?\w*\((.*)\) -> ")


def parameter_types(signature):
    """The types of a signature's parameters after self; commas inside brackets belong to a type."""
    parts, depth, start = [], 0, 0
    for index, char in enumerate(signature + ","):
        depth += {"[": 1, "]": -1}.get(char, 0)
        if char == "," and depth == 0:
            parts.append(signature[start:index].strip())
            start = index + 1
    return [part.split(": ", 1)[1] for part in parts[1:] if part not in ("/", "*")]


def argument(annotation):
    name = annotation.removeprefix("zastpy.")
    return f"sample({name!r})" if name in CLASSES else ARGUMENTS.get(annotation)


def overload_arguments(function):
    """An argument list per overload, each argument as the child makes it (None where no value is known); one empty
    list for a function without a pybind11 signature."""
    signatures = [m.group(1) for m in map(SIGNATURE.match, (function.__doc__ or "").splitlines()) if m]
    return [[argument(each) for each in parameter_types(signature)] for signature in signatures] or [[]]


def members(cls):
    """(name, the function as the child names it, argument lists) of each method, operator and property accessor
    that the class holds itself; static methods and the properties of the class itself take no object."""
    for name, member in vars(cls).items():
        if type(member) is property:
            for accessor in ("fget", "fset", "fdel"):
                if getattr(member, accessor) is not None:
                    yield (f"{name}.{accessor}", f"vars(cls)[{name!r}].{accessor}",
                           overload_arguments(getattr(member, accessor)))
        elif callable(member) and not isinstance(member, (staticmethod, classmethod)):
            yield name, f"vars(cls)[{name!r}]", overload_arguments(getattr(cls, name))


def foreign_selves(name):
    """Selves that are no object of the class: nothing, a number, a text, an object of another class and a member of
    another enumeration."""
    other = "DeadPixels()" if name == "PixelCoordinates" else "PixelCoordinates(2, 3)"
    member = "Lens.KOR_35" if name == "Range" else "Range.R1"
    return ["None", "0", "'text'", other, member]


def foreign_self_cases():
    for name, cls in VALUE_CLASSES.items():
        for member, function, overloads in members(cls):
            # Without a constructor a class keeps the interpreter's __init__, which pybind11 makes refuse every call.
            if member == "__init__" and isinstance(vars(cls)[member], types.WrapperDescriptorType):
                continue
            yield pytest.param([name], member, function, overloads, id=f"{name}.{member}")
    # The enumerations share pybind11's members: one case per member name, over every enumeration that has it.
    shared = {}
    for name, cls in ENUMERATIONS.items():
        for member, function, overloads in members(cls):
            shared.setdefault(member, (function, overloads, []))[2].append(name)
    for member, (function, overloads, names) in shared.items():
        yield pytest.param(names, member, function, overloads, id=f"enumerations.{member}")


# Classes whose methods reach the serial ports, a camera or the plug-ins: called with an object of their own, they
# would do so.
UNSAFE_TO_CALL = {"CoreManager"}


@pytest.mark.parametrize("names, member, function, overloads", foreign_self_cases())
def test_a_method_called_with_a_self_of_another_kind_raises_type_error(tmp_path, names, member, function, overloads):
    # The other arguments fit, so that only the self can stop the call: given the self of the class they raise no
    # TypeError. That self is a sample, a new object for __init__ and the class itself for __new__.
    assert all(None not in arguments for arguments in overloads), f"{overloads}: a type needs a value in ARGUMENTS"
    calls = [(name, f"[{', '.join(arguments)}]", foreign) for name in names for arguments in overloads
             for foreign in foreign_selves(name)]
    controls = [(name, f"[{', '.join(arguments)}]") for name in names if name not in UNSAFE_TO_CALL
                for arguments in overloads]
    setup = f"calls = {calls!r}\ncontrols = {controls!r}\nmember = {member!r}\n"
    run_child(tmp_path, PRELUDE, setup, f"def function(cls):\n    return {function}\n", """
        for name, arguments, foreign in calls:
            try:
                function(getattr(zastpy, name))(eval(foreign), *eval(arguments))
            except TypeError:
                continue
            except Exception as error:
                sys.exit(f"{name} with self {foreign}: {error!r}")
            sys.exit(f"{name} took the self {foreign}")
        for name, arguments in controls:
            cls = getattr(zastpy, name)
            own = {"__new__": lambda: cls, "__init__": lambda: cls.__new__(cls)}.get(member, lambda: sample(name))()
            try:
                function(cls)(own, *eval(arguments))
            except TypeError as error:
                sys.exit(f"{name} with arguments {arguments} and its own self: {error!r}")
            except Exception:
                pass
        """)


# ---- Text that is not UTF-8


def holds_text(state):
    return any(map(holds_text, state)) if isinstance(state, (list, tuple)) else isinstance(state, str)


def text_cases():
    # A child makes the samples, as it does for every case, and names the classes whose states hold text.
    candidates = [name for name, cls in VALUE_CLASSES.items() if "__setstate__" in vars(cls)]
    with tempfile.TemporaryDirectory() as folder:
        printed = run_child(pathlib.Path(folder), PRELUDE, f"candidates = {candidates!r}\n", """
            def holds_text(state):
                return any(map(holds_text, state)) if isinstance(state, (list, tuple)) else isinstance(state, str)

            print([name for name in candidates if holds_text(sample(name).__getstate__())])
            """)
    for name in ast.literal_eval(printed):
        getters = [function for member, function, overloads in members(VALUE_CLASSES[name])
                   if overloads == [[]] and member not in ("__init__", "__new__", "__setstate__")]
        yield pytest.param(name, getters, id=name)


@pytest.mark.parametrize("name, getters", text_cases())
def test_texts_that_are_not_utf8_reach_python_with_a_replacement_character_per_bad_byte(tmp_path, name, getters):
    # Every text of a state goes back in as bytes that start with two that are no UTF-8. Each getter then gives
    # what it gives for the sample, with a replacement character for each of those bytes before each text.
    setup = f"name = {name!r}\ncls = getattr(zastpy, name)\ngetters = [{', '.join(getters)}]\n"
    run_child(tmp_path, PRELUDE, setup, """
        import re

        def replaced(state, text):
            if isinstance(state, (list, tuple)):
                return type(state)(replaced(each, text) for each in state)
            return text(state) if isinstance(state, str) else state

        def texts(state):
            if isinstance(state, (list, tuple)):
                return {text for each in state for text in texts(each)}
            return {state} if isinstance(state, str) and state else set()

        good = sample(name)
        state = good.__getstate__()
        obj = restored(cls, replaced(state, lambda text: b"\\xff\\xfe" + text.encode()))
        # Longest first, so that a text inside another marks once.
        found = re.compile("|".join(map(re.escape, sorted(texts(state), key=len, reverse=True))))

        def marked(value):
            if isinstance(value, (list, tuple)):
                return type(value)(marked(each) for each in value)
            return found.sub(lambda text: "\\ufffd\\ufffd" + text.group(0), value) if isinstance(value, str) else value

        for getter in getters:
            given, expected = canonical(getter(obj)), marked(canonical(getter(good)))
            if given != expected:
                sys.exit(f"{getter.__name__}: {given!r}, not {expected!r}")
        expected = (name, canonical(replaced(state, lambda text: "\\ufffd\\ufffd" + text)))
        if canonical(obj) != expected:
            sys.exit(f"state {obj.__getstate__()!r}")
        for way, copied in WAYS.items():
            if canonical(copied(obj)) != expected:
                sys.exit(way)
        """)
