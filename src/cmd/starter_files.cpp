// The four texts of the starter project, built into the tool.
#include "cmd/starter_files.h"

namespace tevra::cmd {
namespace {

// The starter page. Its elements carry Tailwind utility classes and also plain classes such as
// site-body, site-nav, hero, feature-card and cta-panel, which main.css styles by itself, so the
// layout holds when the Tailwind script cannot load. Renaming one of those classes means renaming
// it in kMainCSS too. main.css and application.js are linked by relative name and must match the
// names StarterFiles pairs them with. As a raw string with the delimiter starter, the text may
// hold quotes, backslashes and newlines as written, but never a right parenthesis followed by
// starter and a double quote.
constexpr std::string_view kIndexHTML = R"starter(<!DOCTYPE html>
<html lang="en">
<head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <meta name="description" content="A starter website created with Tevra Deploy">
    <title>My Tevra Website</title>
    <script src="https://cdn.tailwindcss.com"></script>
    <link rel="stylesheet" href="main.css">
</head>
<body class="site-body bg-gray-50 text-gray-800 min-h-screen flex flex-col antialiased">
    <header class="site-header bg-white border-b border-gray-200 shadow-sm">
        <nav class="site-nav container mx-auto px-6 py-4 flex flex-wrap items-center justify-between gap-4">
            <h1 class="site-title text-2xl font-bold text-blue-600">My Website</h1>
            <ul class="nav-links flex gap-6 text-gray-600 font-medium">
                <li><a href="#" class="nav-link hover:text-blue-600 transition-colors">Home</a></li>
                <li><a href="#" class="nav-link hover:text-blue-600 transition-colors">About</a></li>
                <li><a href="#" class="nav-link hover:text-blue-600 transition-colors">Contact</a></li>
            </ul>
        </nav>
    </header>

    <main class="site-main container mx-auto px-6 py-12 md:py-16 flex-grow">
        <section class="hero text-center max-w-3xl mx-auto mb-12 md:mb-16">
            <h2 class="hero-title text-4xl md:text-5xl font-extrabold tracking-tight text-gray-900 mb-4">
                Welcome to Your Tevra Website
            </h2>
            <p class="hero-text text-lg md:text-xl text-gray-600 leading-relaxed">
                This page is a starter template created with Tevra Deploy.
                Edit it to make it your own, then publish your changes with a single command.
            </p>
        </section>

        <section class="feature-grid grid gap-6 md:grid-cols-3 mb-12 md:mb-16">
            <article class="feature-card bg-white rounded-xl shadow-md p-6 hover:shadow-lg transition-shadow">
                <div class="feature-icon text-4xl mb-4" aria-hidden="true">🚀</div>
                <h3 class="feature-title text-xl font-semibold text-gray-900 mb-2">Fast Deployment</h3>
                <p class="feature-text text-gray-600">Publish your whole site in seconds with one <code>tevra deploy</code>.</p>
            </article>
            <article class="feature-card bg-white rounded-xl shadow-md p-6 hover:shadow-lg transition-shadow">
                <div class="feature-icon text-4xl mb-4" aria-hidden="true">🎨</div>
                <h3 class="feature-title text-xl font-semibold text-gray-900 mb-2">Tailwind CSS</h3>
                <p class="feature-text text-gray-600">Style anything with utility classes, loaded straight from the Tailwind CDN.</p>
            </article>
            <article class="feature-card bg-white rounded-xl shadow-md p-6 hover:shadow-lg transition-shadow">
                <div class="feature-icon text-4xl mb-4" aria-hidden="true">⚡️</div>
                <h3 class="feature-title text-xl font-semibold text-gray-900 mb-2">Simple &amp; Clean</h3>
                <p class="feature-text text-gray-600">Plain HTML, CSS and JavaScript: no build step, nothing to install.</p>
            </article>
        </section>

        <section class="cta-panel bg-white border border-blue-100 rounded-2xl shadow-lg p-8 md:p-12 text-center">
            <h2 class="cta-title text-3xl font-bold text-gray-900 mb-4">Ready to Get Started?</h2>
            <p class="cta-text text-gray-600 text-lg mb-8">
                Open <code>index.html</code> in your editor, change this text and run <code>tevra deploy</code> to see it live.
            </p>
            <a href="#" class="btn-custom inline-block text-white font-semibold px-8 py-3 rounded-lg shadow-md hover:shadow-xl">
                Learn More
            </a>
        </section>
    </main>

    <footer class="site-footer bg-white border-t border-gray-200">
        <div class="container mx-auto px-6 py-6 text-center text-gray-500 text-sm">
            <p>Built with Tevra Deploy</p>
        </div>
    </footer>

    <script src="application.js"></script>
</body>
</html>
)starter";

// The stylesheet has three parts. Custom properties on :root feed the button gradient and the base
// layout. The fadeIn keyframes sit behind the fade-in class, which kApplicationJS adds to the main
// element. A plain rule covers each class kIndexHTML uses. .site-body is a full-height flex column
// and .site-main grows with flex 1 0 auto, which keeps the footer at the bottom of a short page.
// The 768px query enlarges the hero title at the width where the md: prefixes in kIndexHTML start
// to apply. .cta-panel .btn-custom gives the Learn More link its padding, radius and colour
// without Tailwind.
constexpr std::string_view kMainCSS = R"starter(/*
 * My Tevra Website - main stylesheet
 *
 * Tailwind CSS (loaded in index.html) does most of the styling. This file
 * holds the site's own colours, animations and components, plus a plain
 * layout for the page's sections so that it still reads well when the
 * Tailwind CDN cannot be reached.
 */

:root {
    --primary-color: #2563eb;
    --secondary-color: #1e40af;
    --text-color: #1f2937;
    --background-color: #f9fafb;
}

/* Animations */

@keyframes fadeIn {
    from {
        opacity: 0;
        transform: translateY(20px);
    }
    to {
        opacity: 1;
        transform: translateY(0);
    }
}

.fade-in {
    animation: fadeIn 0.6s ease-out;
}

/* Components */

.btn-custom {
    background: linear-gradient(135deg, var(--primary-color), var(--secondary-color));
    transition: transform 0.2s;
}

.btn-custom:hover {
    transform: translateY(-2px);
}

/* Base layout (Tailwind's utility classes refine all of this) */

html {
    scroll-behavior: smooth;
}

.site-body {
    display: flex;
    flex-direction: column;
    min-height: 100vh;
    margin: 0;
    font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
    line-height: 1.6;
    color: var(--text-color);
    background-color: var(--background-color);
}

.container {
    max-width: 1100px;
    margin-left: auto;
    margin-right: auto;
    padding-left: 1.5rem;
    padding-right: 1.5rem;
    box-sizing: border-box;
}

.site-header {
    background: #ffffff;
    border-bottom: 1px solid #e5e7eb;
    box-shadow: 0 1px 2px rgba(0, 0, 0, 0.05);
}

.site-nav {
    display: flex;
    flex-wrap: wrap;
    align-items: center;
    justify-content: space-between;
    gap: 1rem;
    padding-top: 1rem;
    padding-bottom: 1rem;
}

.site-title {
    margin: 0;
    font-size: 1.5rem;
    color: var(--primary-color);
}

.nav-links {
    display: flex;
    gap: 1.5rem;
    margin: 0;
    padding: 0;
    list-style: none;
}

.nav-link {
    color: #4b5563;
    font-weight: 500;
    text-decoration: none;
}

.nav-link:hover,
.nav-link:focus {
    color: var(--primary-color);
}

.site-main {
    flex: 1 0 auto;
    width: 100%;
    padding-top: 3rem;
    padding-bottom: 3rem;
}

.hero {
    max-width: 48rem;
    margin: 0 auto 3rem;
    text-align: center;
}

.hero-title {
    margin: 0 0 1rem;
    font-size: 2.5rem;
    line-height: 1.15;
    color: #111827;
}

.hero-text {
    margin: 0;
    font-size: 1.2rem;
    color: #4b5563;
}

.feature-grid {
    display: grid;
    grid-template-columns: repeat(auto-fit, minmax(240px, 1fr));
    gap: 1.5rem;
    margin-bottom: 3rem;
}

.feature-card {
    background: #ffffff;
    border-radius: 0.75rem;
    padding: 1.5rem;
    box-shadow: 0 4px 6px -1px rgba(0, 0, 0, 0.1), 0 2px 4px -2px rgba(0, 0, 0, 0.1);
}

.feature-icon {
    font-size: 2.25rem;
    margin-bottom: 1rem;
}

.feature-title {
    margin: 0 0 0.5rem;
    font-size: 1.25rem;
    color: #111827;
}

.feature-text {
    margin: 0;
    color: #4b5563;
}

.cta-panel {
    background: #ffffff;
    border: 1px solid #dbeafe;
    border-radius: 1rem;
    box-shadow: 0 10px 15px -3px rgba(0, 0, 0, 0.1), 0 4px 6px -4px rgba(0, 0, 0, 0.1);
    padding: 2.5rem 2rem;
    text-align: center;
}

.cta-title {
    margin: 0 0 1rem;
    font-size: 1.875rem;
    color: #111827;
}

.cta-text {
    margin: 0 0 2rem;
    font-size: 1.125rem;
    color: #4b5563;
}

.cta-panel .btn-custom {
    display: inline-block;
    padding: 0.75rem 2rem;
    border-radius: 0.5rem;
    color: #ffffff;
    font-weight: 600;
    text-decoration: none;
    box-shadow: 0 4px 6px -1px rgba(0, 0, 0, 0.15);
}

code {
    font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace;
    font-size: 0.9em;
}

.site-footer {
    background: #ffffff;
    border-top: 1px solid #e5e7eb;
    color: #6b7280;
    font-size: 0.875rem;
    text-align: center;
}

.site-footer p {
    margin: 0;
    padding: 1.5rem 0;
}

@media (min-width: 768px) {
    .hero-title {
        font-size: 3rem;
    }
}
)starter";

// The page script. initializeApp handles only links whose href starts with #, and leaves the click
// to the browser when no element has the decoded id; a bare # never touches history.
// externalApiFetch is set only when window holds no such function, so one placed there before this
// script runs is kept. It builds the URL from window.TEVRA_CONFIG: with service svc and path 3/x
// it adds the leading slash and requests apiUrl, /websites/, the encoded websitePath, then
// /external/svc/3/x. An empty path adds nothing. Caller headers are merged after the bearer
// header, so a caller's Authorization replaces it.
constexpr std::string_view kApplicationJS = R"starter(// application.js
// Application script for My Tevra Website.

document.addEventListener('DOMContentLoaded', function () {
    console.log('Tevra website initialized!');
    initializeApp();
});

// Sets up the page: fades the main content in and makes in-page links
// scroll smoothly to their target instead of jumping.
function initializeApp() {
    const main = document.querySelector('main');
    if (main) {
        main.classList.add('fade-in');
    }

    document.querySelectorAll('a[href^="#"]').forEach(function (link) {
        link.addEventListener('click', function (event) {
            const hash = link.getAttribute('href');
            // A bare "#" points at the top of the page.
            const target = hash === '#'
                ? document.documentElement
                : document.getElementById(decodeURIComponent(hash.slice(1)));
            if (!target) {
                return;
            }
            event.preventDefault();
            target.scrollIntoView({ behavior: 'smooth', block: 'start' });
            if (hash !== '#' && window.history && window.history.pushState) {
                window.history.pushState(null, '', hash);
            }
        });
    });
}

// Checks the required fields of a form. Each required field left empty
// (or holding only blanks) is marked with the class "border-red-500"; filled
// ones lose it. Returns true when every required field is filled.
function validateForm(formElement) {
    let isValid = true;
    const fields = formElement.querySelectorAll(
        'input[required], textarea[required], select[required]'
    );
    fields.forEach(function (field) {
        if (field.value.trim() === '') {
            field.classList.add('border-red-500');
            isValid = false;
        } else {
            field.classList.remove('border-red-500');
        }
    });
    return isValid;
}

// Fetches a URL and returns its decoded JSON, or null (after logging the
// error) when the request fails or the answer is not a success.
async function fetchData(url) {
    try {
        const response = await fetch(url);
        if (!response.ok) {
            throw new Error('Request to ' + url + ' failed with status ' + response.status);
        }
        return await response.json();
    } catch (error) {
        console.error('Error fetching data:', error);
        return null;
    }
}

// Calls an external service defined in .env through the Tevra API proxy,
// which adds the service's credentials. Returns the fetch() Response.
// Example: window.externalApiFetch('tmdb', '/3/movie/popular')
if (typeof window.externalApiFetch !== 'function') {
    window.externalApiFetch = function (service, path, options) {
        const config = window.TEVRA_CONFIG || {};
        const rest = path ? (path.charAt(0) === '/' ? path : '/' + path) : '';
        const url = config.apiUrl + '/websites/' + encodeURIComponent(config.websitePath) +
            '/external/' + encodeURIComponent(service) + rest;
        const init = Object.assign({}, options);
        init.headers = Object.assign(
            { 'Authorization': 'Bearer ' + config.apiToken },
            init.headers
        );
        return fetch(url, init);
    };
}
)starter";

// The project guide, written as Markdown whose tables and fenced code need no escaping inside the
// raw string. Its facts are literal text. The ports 8080 and 3000 it gives for tevra serve are the
// defaults of --port and --api-port in ServeCommand. The functions it lists for application.js are
// ones kApplicationJS defines. The file types, excluded names and .env keys are written out here
// as text, so they change only when edited here. Its sample reads the same TEVRA_CONFIG fields,
// apiUrl, apiToken and websitePath, that externalApiFetch uses.
constexpr std::string_view kAgentsMD = R"starter(# Tevra Website Project Guide

This guide is for everyone working on this project, people and coding
assistants alike. Read it before making changes.

## Overview

This is a static website (HTML, CSS and JavaScript, no build step) deployed
with Tevra Deploy. Every file of an allowed type in this folder and its
subfolders is published as it is; there is no server-side code.

## Required Files

- `index.html`: the entry point, served at the website's root.
- `main.css`: the site's own styles, on top of Tailwind CSS (loaded from its
  CDN in `index.html`).
- `application.js`: the site's JavaScript, loaded at the end of `index.html`.
  It provides `initializeApp()`, `validateForm(formElement)` and
  `fetchData(url)`.

Keep all three; add more pages, styles, scripts and assets as you need.

## Deployment

Run these commands from this folder:

| Command | What it does |
|---|---|
| `tevra deploy` | Deploy the site, or update it if it already exists |
| `tevra list` | List your websites |
| `tevra serve` | Start the local development server (site on http://localhost:8080, data API on port 3000) |

`tevra deploy` asks for a website name the first time; `tevra link <name>`
remembers one for this folder. Files that you delete locally are removed
from the website at the next deploy.

## Allowed File Types

Only files with these extensions are deployed (upper or lower case):

- Pages: `.html`, `.htm`
- Styles and scripts: `.css`, `.js`
- Data: `.json`
- Images: `.png`, `.jpg`, `.jpeg`, `.gif`, `.svg`, `.ico`
- Fonts: `.woff`, `.woff2`, `.ttf`, `.eot`

Everything else (this guide, `.md` and `.txt` files, source files) stays
local. The files `.env`, `.tevra` and `.tevra_dev_storage.json` are never
deployed.

## Data Persistence API

Pages can store JSON values in key/value tables. The connection settings
are provided to every page as `window.TEVRA_CONFIG` (by the platform, and by
`tevra serve` during local development):

```javascript
const { apiUrl, apiToken, websitePath } = window.TEVRA_CONFIG;

// Save a value in the table "default" under the key "mykey".
await fetch(`${apiUrl}/websites/${websitePath}/tables/default/data/mykey`, {
  method: 'POST',
  headers: {
    'Authorization': `Bearer ${apiToken}`,
    'Content-Type': 'application/json',
  },
  body: JSON.stringify({ value: { message: 'Hello, Tevra!', count: 1 } }),
});

// Load it back.
const response = await fetch(`${apiUrl}/websites/${websitePath}/tables/default/data/mykey`, {
  headers: { 'Authorization': `Bearer ${apiToken}` },
});
const entry = await response.json();
console.log(entry.value);
```

Any table and key names made of letters, digits, `-` and `_` work the same
way. With `tevra serve`, values are kept in `.tevra_dev_storage.json` in
the folder where the server runs.

## External API Proxy

Pages call external services through the proxy, which adds the service's
credentials so that they never appear in the page:

```javascript
const response = await window.externalApiFetch('tmdb', '/3/movie/popular');
const movies = await response.json();
```

The first argument names a service defined in `.env`; the second is the
path on that service, with any query string.

## Environment Configuration (.env)

Define external services in a `.env` file in this folder. Each service
`<NAME>` takes `<NAME>_URL`, `<NAME>_TOKEN` (optional, "public" when left
out) and `<NAME>_AUTH_TYPE` (optional):

```bash
# The Movie Database (TMDB)
TMDB_URL=https://api.themoviedb.org
TMDB_TOKEN=your_tmdb_api_key_here
TMDB_AUTH_TYPE=api_key
```

`.env` holds secrets: it is never deployed, and it should not be committed
to version control. `tevra deploy` copies these settings to the website's
configuration on the platform; `tevra serve` uses them locally.
)starter";

}  // namespace

// Returns the starter project as file-name and text pairs in a fixed order: index.html, main.css,
// application.js, AGENTS.md. The second and third names are the ones kIndexHTML links to. Renaming
// either entry without editing the page leaves a link with no matching file. AGENTS.md is itself a
// file the guide says stays local, since .md is not among the types it lists as deployed.
const std::vector<StarterFile>& StarterFiles() {
  // A function-local static, built on the first call and reused by later calls; since C++11 that
  // first initialization is thread-safe. The texts are constexpr literals with static storage, so
  // views over them stay valid for the whole run and nothing has to be copied to keep them alive.
  static const std::vector<StarterFile> files = {
      {"index.html", kIndexHTML},
      {"main.css", kMainCSS},
      {"application.js", kApplicationJS},
      {"AGENTS.md", kAgentsMD},
  };
  // The same vector comes back from every call, as a const reference that stays valid until the
  // program ends. Callers may hold it without copying, but they cannot change the list.
  return files;
}

}  // namespace tevra::cmd
