"""Tests of the Python module quv._native, run against the build tree."""

import contextlib
import importlib
import inspect
import io
import json
import sys
import unittest
import xml.dom.minidom
import zipfile

import quv._native as native
import _boundary_probe as probe

# Every public name of the module, in the order the module adds them.
EXPECTED_ALL = [
    "QUV_SPEC_VERSION",
    "QUV_IR_VERSION",
    "QUV_COMMENT_IR_VERSION",
    "QuvRenderError",
    "layout_warichu_json",
    "parse_json",
    "render_html",
    "serialize_quv",
    "render_text",
    "render_text_format",
    "render_epub",
    "render_docx",
]

# Each function with the signature Python reports for it.
SIGNATURES = {
    "layout_warichu_json": "(nodes, options)",
    "parse_json": "(source, *, include_comments=False)",
    "render_html": "(source)",
    "serialize_quv": "(source)",
    "render_text": "(source)",
    "render_text_format": "(source, format, indent_prefix)",
    "render_epub": "(source)",
    "render_docx": "(source)",
}

# The functions whose one parameter is the QUV source.
SOURCE_FUNCTIONS = ["render_html", "serialize_quv", "render_text", "render_epub", "render_docx"]

TEXT_FORMATS = ["txt", "txt-ruby", "narou", "kakuyomu", "aozora", "note"]

EMPTY_OUTPUT = (
    '{"irVersion":"1.0","syntaxVersion":"2.1","capabilities":{"quv":true,"commonMark":true,'
    '"gfm":true,"frontMatter":true,"sourceSpans":true},"document":{"span":{"startByte":0,'
    '"endByte":0},"children":[]},"diagnostics":[]}'
)

PARAGRAPH_OUTPUT = (
    '{"irVersion":"1.0","syntaxVersion":"2.1","capabilities":{"quv":true,"commonMark":true,'
    '"gfm":true,"frontMatter":true,"sourceSpans":true},"document":{"span":{"startByte":0,'
    '"endByte":1},"children":[{"children":[{"span":{"endByte":1,"startByte":0},"type":"text",'
    '"value":"a"}],"span":{"endByte":1,"startByte":0},"type":"paragraph"}]},"diagnostics":[]}'
)


class ModuleTest(unittest.TestCase):
    def test_all_lists_the_public_names_in_order(self):
        self.assertEqual(native.__all__, EXPECTED_ALL)
        public = sorted(name for name in dir(native) if not name.startswith("_"))
        self.assertEqual(public, sorted(EXPECTED_ALL))

    def test_star_import_gives_exactly_all(self):
        namespace = {}
        exec("from quv._native import *", namespace)
        del namespace["__builtins__"]
        self.assertEqual(list(namespace), EXPECTED_ALL)

    def test_module_name_and_docstring(self):
        self.assertEqual(native.__name__, "quv._native")
        self.assertEqual(native.__doc__, "")
        self.assertTrue(native.__file__.endswith("_native.abi3.so"))

    def test_version_constants(self):
        self.assertEqual(native.QUV_SPEC_VERSION, "2.1")
        self.assertEqual(native.QUV_IR_VERSION, "1.0")
        self.assertEqual(native.QUV_COMMENT_IR_VERSION, "1.1")

    def test_render_error_class(self):
        error = native.QuvRenderError
        self.assertEqual(error.__module__, "quv._native")
        self.assertEqual(error.__name__, "QuvRenderError")
        self.assertEqual(error.__qualname__, "QuvRenderError")
        self.assertEqual(error.__bases__, (Exception,))
        self.assertIsNone(error.__doc__)
        self.assertLessEqual(set(vars(error)), {"__module__", "__doc__", "__dict__", "__weakref__"})
        self.assertEqual(str(error("no chapters")), "no chapters")
        with self.assertRaises(Exception):
            raise error("caught as Exception")

    def test_second_import_gives_the_same_module_and_class(self):
        error = native.QuvRenderError
        del sys.modules["quv._native"]
        try:
            again = importlib.import_module("quv._native")
        finally:
            sys.modules["quv._native"] = native
        self.assertIs(again, native)
        self.assertIs(again.QuvRenderError, error)
        self.assertEqual(again.__all__, EXPECTED_ALL)

    def test_second_interpreter_gets_import_error(self):
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            self.skipTest("no subinterpreter support in this Python")
        interpreter = interpreters.create()
        try:
            with self.assertRaises(Exception) as raised:
                interpreters.run_string(interpreter, "import quv._native")
        finally:
            interpreters.destroy(interpreter)
        self.assertIn("ImportError", str(raised.exception))

    def test_signatures(self):
        for name, signature in SIGNATURES.items():
            with self.subTest(name=name):
                function = getattr(native, name)
                self.assertEqual(str(inspect.signature(function)), signature)
                self.assertEqual(function.__name__, name)
                self.assertEqual(function.__module__, "quv._native")
                self.assertEqual(function.__text_signature__, signature)


class ParseJsonTest(unittest.TestCase):
    def test_empty_source(self):
        self.assertEqual(native.parse_json(""), EMPTY_OUTPUT)

    def test_source_by_keyword_and_str_subclass(self):
        class Text(str):
            pass

        self.assertEqual(native.parse_json(source=""), EMPTY_OUTPUT)
        self.assertEqual(native.parse_json(Text("")), EMPTY_OUTPUT)

    def test_paragraph(self):
        self.assertEqual(native.parse_json("a"), PARAGRAPH_OUTPUT)

    def test_include_comments_changes_the_ir_version(self):
        cases = [({}, "1.0"), ({"include_comments": False}, "1.0"), ({"include_comments": True}, "1.1")]
        for keywords, version in cases:
            with self.subTest(keywords=keywords):
                output = json.loads(native.parse_json("a", **keywords))
                self.assertEqual(output["irVersion"], version)

    def test_include_comments_keeps_comment_nodes(self):
        kept = native.parse_json("<!--x-->\n\na", include_comments=True)
        dropped = native.parse_json("<!--x-->\n\na")
        self.assertIn('"type":"comment"', kept)
        self.assertNotIn('"type":"comment"', dropped)

    def test_include_comments_is_keyword_only_and_bool_only(self):
        with self.assertRaises(TypeError):
            native.parse_json("a", True)
        for value in (1, 0, None, "yes"):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as raised:
                    native.parse_json("a", include_comments=value)
                self.assertTrue(str(raised.exception).startswith("argument 'include_comments': "))

    def test_wrong_source_types(self):
        for value in (b"a", None, 1, ["a"]):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as raised:
                    native.parse_json(value)
                self.assertTrue(str(raised.exception).startswith("argument 'source': "))

    def test_source_type_is_checked_before_the_flag(self):
        with self.assertRaises(TypeError) as raised:
            native.parse_json(b"a", include_comments=1)
        self.assertTrue(str(raised.exception).startswith("argument 'source': "))

    def test_lone_surrogate_raises_the_encoding_error(self):
        with self.assertRaises(UnicodeEncodeError):
            native.parse_json("a\ud800")

    def test_call_shapes_that_do_not_fit(self):
        calls = [
            lambda: native.parse_json(),
            lambda: native.parse_json("a", "b"),
            lambda: native.parse_json("a", source="b"),
            lambda: native.parse_json("a", bogus=True),
            lambda: native.parse_json(include_comments=True),
        ]
        for index, call in enumerate(calls):
            with self.subTest(call=index):
                with self.assertRaises(TypeError):
                    call()


class RenderTest(unittest.TestCase):
    def test_text_outputs(self):
        cases = [
            (native.render_text, "a", "a\n"),
            (native.render_text, "", ""),
            (native.serialize_quv, "# h", "# h\n"),
            (native.serialize_quv, "", ""),
        ]
        for function, source, expected in cases:
            with self.subTest(function=function.__name__, source=source):
                self.assertEqual(function(source), expected)

    def test_html_document(self):
        html = native.render_html(source="a")
        self.assertTrue(html.startswith('<!DOCTYPE html><html lang="ja"><head><meta charset="utf-8"><style>'))
        self.assertTrue(html.endswith("</style></head><body><p>a</p></body></html>"))

    def assert_xml_parts_well_formed(self, archive):
        with zipfile.ZipFile(io.BytesIO(archive)) as package:
            for name in package.namelist():
                if name.endswith((".xml", ".xhtml", ".opf", ".rels")):
                    with self.subTest(part=name):
                        xml.dom.minidom.parseString(package.read(name))

    def test_docx_is_bytes_and_the_same_for_the_same_source(self):
        archive = native.render_docx("# 題\n\n本文")
        self.assertIsInstance(archive, bytes)
        self.assertTrue(archive.startswith(b"PK\x03\x04"))
        self.assertEqual(native.render_docx(source="# 題\n\n本文"), archive)
        self.assert_xml_parts_well_formed(archive)

    def test_epub_is_bytes_with_the_media_type_first(self):
        archive = native.render_epub(source="# 題\n\n本文")
        self.assertIsInstance(archive, bytes)
        self.assertTrue(archive.startswith(b"PK\x03\x04"))
        self.assertIn(b"mimetypeapplication/epub+zip", archive)
        self.assert_xml_parts_well_formed(archive)

    def test_packages_stay_well_formed_with_characters_xml_forbids(self):
        source = "---\ntitle: \"t\\x01\"\n---\n# a\x01b\n\nc\x1f\ufffe"
        for render in (native.render_epub, native.render_docx):
            with self.subTest(function=render.__name__):
                self.assert_xml_parts_well_formed(render(source))

    def test_wrong_source_types(self):
        for name in SOURCE_FUNCTIONS:
            for value in (b"a", None):
                with self.subTest(function=name, value=value):
                    with self.assertRaises(TypeError) as raised:
                        getattr(native, name)(value)
                    self.assertTrue(str(raised.exception).startswith("argument 'source': "))
            with self.subTest(function=name):
                with self.assertRaises(UnicodeEncodeError):
                    getattr(native, name)("\udfff")
                with self.assertRaises(TypeError):
                    getattr(native, name)("a", "b")


class TextFormatTest(unittest.TestCase):
    def test_every_name_of_the_table_renders(self):
        for name in TEXT_FORMATS:
            with self.subTest(format=name):
                self.assertEqual(native.render_text_format("a", name, ""), "a")

    def test_indent_prefix_and_keywords(self):
        self.assertEqual(native.render_text_format(indent_prefix="\u3000", format="txt", source="a"), "\u3000a")

    def test_names_outside_the_table(self):
        for name in ("TXT", "Txt", "txt ", "txt\0", "", "html"):
            with self.subTest(format=name):
                with self.assertRaises(ValueError) as raised:
                    native.render_text_format("a", name, "")
                self.assertEqual(str(raised.exception), "Unsupported text format: " + name)

    def test_argument_types_are_checked_before_the_name(self):
        cases = [
            ((b"a", "bogus", ""), "source"),
            (("a", 1, ""), "format"),
            (("a", "bogus", 5), "indent_prefix"),
        ]
        for args, name in cases:
            with self.subTest(parameter=name):
                with self.assertRaises(TypeError) as raised:
                    native.render_text_format(*args)
                self.assertTrue(str(raised.exception).startswith(f"argument '{name}': "))


class WarichuTest(unittest.TestCase):
    def test_layout(self):
        fragments = json.loads(native.layout_warichu_json('[{"type":"text","value":"ab"}]', "[2,2]"))
        self.assertEqual(len(fragments), 1)
        self.assertEqual(fragments[0]["html"], ["a", "b"])
        by_keyword = native.layout_warichu_json(
            options='{"firstCapacity":2,"continuationCapacity":2}', nodes='[{"type":"text","value":"ab"}]'
        )
        self.assertEqual(json.loads(by_keyword), fragments)

    def test_reader_messages_raise_value_error(self):
        cases = [
            (("[", "{}"), "EOF while parsing a list at line 1 column 1"),
            (("[]", "{}"), "missing field `firstCapacity` at line 1 column 2"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                with self.assertRaises(ValueError) as raised:
                    native.layout_warichu_json(*args)
                self.assertEqual(str(raised.exception), message)

    def test_wrong_argument_types(self):
        for args, name in (((b"[]", "[1,1]"), "nodes"), (("[]", [1, 1]), "options")):
            with self.subTest(parameter=name):
                with self.assertRaises(TypeError) as raised:
                    native.layout_warichu_json(*args)
                self.assertTrue(str(raised.exception).startswith(f"argument '{name}': "))


def odd_named_types():
    """Classes whose metaclass redefines __name__ as something other than a str."""
    names = (b"x", 1.5, 7, None)
    types = []
    for value in names:
        meta = type("Meta", (type,), {"__name__": property(lambda cls, value=value: value)})
        types.append(meta("Odd", (), {}))

    def raising(cls):
        raise RuntimeError("no name")

    types.append(type("Meta", (type,), {"__name__": property(raising)})("Odd", (), {}))
    return types


class OddTypeNameTest(unittest.TestCase):
    """A wrong argument whose type's __name__ is no str still gets the plain TypeError."""

    CALLS = [(name, lambda odd, name=name: getattr(native, name)(odd), "source", "str")
             for name in SOURCE_FUNCTIONS]
    CALLS += [
        ("parse_json", lambda odd: native.parse_json(odd), "source", "str"),
        ("parse_json flag", lambda odd: native.parse_json("a", include_comments=odd),
         "include_comments", "bool"),
        ("render_text_format", lambda odd: native.render_text_format("a", odd, ""), "format", "str"),
        ("render_text_format prefix", lambda odd: native.render_text_format("a", "txt", odd),
         "indent_prefix", "str"),
        ("layout_warichu_json", lambda odd: native.layout_warichu_json(odd, "{}"), "nodes", "str"),
        ("layout_warichu_json options", lambda odd: native.layout_warichu_json("[]", odd),
         "options", "str"),
    ]

    def test_every_function(self):
        for odd in odd_named_types():
            for label, call, parameter, target in self.CALLS:
                with self.subTest(function=label, name=odd.__dict__.get("__qualname__")):
                    with self.assertRaises(TypeError) as raised:
                        call(odd())
                    self.assertEqual(
                        str(raised.exception),
                        f"argument '{parameter}': 'Odd' object cannot be converted to '{target}'")


class BindingLayerTest(unittest.TestCase):
    """The binding layer through a probe module built from the same code."""

    def test_positional_and_keyword_arguments(self):
        cases = [
            (("a", "b", "c"), {}),
            (("a",), {"third": "c", "second": "b"}),
            ((), {"first": "a", "second": "b", "third": "c"}),
        ]
        for args, keywords in cases:
            with self.subTest(args=args, keywords=keywords):
                self.assertEqual(probe.join(*args, **keywords), "a|b|c")

    def test_binding_errors(self):
        cases = [
            ((("a", "b", "c", "d"), {}), "join() takes 3 positional arguments but 4 were given"),
            ((("a", "b"), {"first": "x"}), "join() got multiple values for argument 'first'"),
            ((("a", "b", "c"), {"fourth": "x"}), "join() got an unexpected keyword argument 'fourth'"),
            ((("a", "b"), {}), "join() missing required argument 'third' (pos 3)"),
        ]
        for (args, keywords), message in cases:
            with self.subTest(message=message):
                with self.assertRaises(TypeError) as raised:
                    probe.join(*args, **keywords)
                self.assertEqual(str(raised.exception), message)

    def test_first_failing_parameter_is_reported(self):
        with self.assertRaises(TypeError) as raised:
            probe.join("a", 2, b"c")
        self.assertEqual(str(raised.exception), "argument 'second': 'int' object cannot be converted to 'str'")
        with self.assertRaises(UnicodeEncodeError):
            probe.join("a", "\udc80", 3)

    def test_non_ascii_text_round_trips(self):
        self.assertEqual(probe.join("強調", "", "é"), "強調||é")

    def test_internal_failure_is_a_base_exception_reported_on_stderr(self):
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            with self.assertRaises(BaseException) as raised:
                probe.fail("tree serializes")
        failure = raised.exception
        self.assertNotIsInstance(failure, Exception)
        self.assertEqual(str(failure), "tree serializes")
        self.assertEqual(type(failure).__name__, "QuvInternalFailure")
        self.assertIn("tree serializes", stderr.getvalue())
        # The module stays usable.
        self.assertEqual(probe.join("a", "b", "c"), "a|b|c")
        self.assertEqual(native.parse_json(""), EMPTY_OUTPUT)


if __name__ == "__main__":
    unittest.main()
